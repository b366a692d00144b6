// The language files that ship in langs/: each one read by the program's own parser must give a
// text for every key of the table and nothing else, and each text must keep what the program and
// the dialog rely on in the English one: its placeholders, its line feeds and tabs (balloon lines
// are joined on them, the About box is laid out with them) and its one accelerator.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/heap.h"
#include "lang/lang_parse.h"
#include "lang/strings.h"

namespace {

// What a text must keep of the English one; "" when it does.
std::string kept_apart(const std::wstring& english, const std::wstring& text)
{
    auto placeholders = [](const std::wstring& s) {
        std::vector<wchar_t> digits;
        for (size_t i = 0; i + 1 < s.size(); i++)
            if (s[i] == L'%' && s[i + 1] >= L'1' && s[i + 1] <= L'9') digits.push_back(s[i + 1]);
        std::sort(digits.begin(), digits.end());
        return digits;
    };
    auto count = [](const std::wstring& s, wchar_t c) { return std::count(s.begin(), s.end(), c); };
    if (placeholders(english) != placeholders(text)) return "placeholders differ";
    if (count(english, L'\n') != count(text, L'\n')) return "line feeds differ";
    if (!english.empty() && !text.empty() && (english[0] == L'\n') != (text[0] == L'\n'))
        return "a leading line feed differs";
    if (count(english, L'\t') != count(text, L'\t')) return "tabs differ";
    if (count(text, L'&') != count(english, L'&')) return "accelerators differ";
    size_t amp = text.find(L'&');
    if (amp != std::wstring::npos && (amp + 1 == text.size() || text[amp + 1] == L' ')) return "& marks no letter";
    return "";
}

TEST(LangShipped, EveryFileHasEveryTextInItsShape)
{
    // The languages the release promises; more may come, none may go.
    const char* promised[] = {"de", "fr", "es", "it", "pt", "nl", "pl", "ru", "uk", "tr", "ja", "zh", "ko"};
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(VISTREL_LANGS_DIR)) {
        std::wstring name = entry.path().filename().wstring();
        wchar_t code[8];
        ASSERT_TRUE(lang_code_from_file_name(name.c_str(), code)) << "the program would not list " << entry.path();
        found.push_back(entry.path().stem().string());
        SCOPED_TRACE(entry.path().filename().string());

        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        LangDecoded decoded = {};
        ASSERT_EQ(lang_decode_file((const unsigned char*)bytes.data(), bytes.size(), &decoded), LANG_DECODE_OK);
        EXPECT_EQ(decoded.encoding, LANG_UTF8);
        EXPECT_EQ(std::wstring(decoded.text, decoded.len).find(L'\uFFFD'), std::wstring::npos) << "not clean UTF-8";
        lang_overrides_clear();
        LangParseCounts counts = lang_parse_text(decoded.text, decoded.len);
        heap_free(decoded.text);
        EXPECT_EQ(counts.unrecognised, 0);
        EXPECT_EQ(counts.recognised, LANG_COUNT) << "every key once";
        for (int i = 0; i < LANG_COUNT; i++) {
            // An override is a copy of its own, even where it reads as the English does ("OK").
            if (lang_text(i) == lang_english((unsigned)i)) {
                ADD_FAILURE() << "no text for " << i;
                continue;
            }
            std::string problem = kept_apart(lang_english((unsigned)i), lang_text(i));
            EXPECT_EQ(problem, "") << "key index " << i;
        }
    }
    lang_overrides_clear();
    for (const char* code : promised)
        EXPECT_NE(std::find(found.begin(), found.end(), code), found.end()) << code << ".ini is missing";
}

} // namespace
