// The mark-up stage's list of marks over a script of edits: every mark one undo step, a new mark
// ending redo, steps numbered from the ones in effect, strokes and texts kept in runs that an
// undone mark gives back; and the two-press Escape that keeps a stray key from losing the work.
#include <gtest/gtest.h>

#include <string>

#include "overlay/markup_model.h"

namespace {

struct Edit {
    char op;            // 'r' rectangle, 'h' highlighter (3 points), 's' step, 't' text "abc", 'u' undo, 'y' redo
    int result;         // what the call answers
    const char* marks;  // the marks in effect afterwards: kind letters, steps with their number
};

std::string in_effect(const Markup& m)
{
    std::string s;
    for (uint32_t i = 0; i < m.applied; i++) {
        const Mark& k = m.marks[i];
        switch (k.kind) {
        case MARK_RECT: s += 'r'; break;
        case MARK_HIGHLIGHT: s += 'h'; break;
        case MARK_STEP: s += std::to_string(k.number); break;
        case MARK_TEXT: s += 't'; break;
        default: s += '?';
        }
    }
    return s;
}

TEST(MarkupModel, ScriptOfEdits)
{
    const Edit script[] = {
        {'u', 0, ""},       {'r', 1, "r"},      {'h', 1, "rh"},     {'s', 1, "rh1"},   {'s', 1, "rh12"},
        {'u', 1, "rh1"},    {'s', 1, "rh12"},   {'y', 0, "rh12"},   {'u', 1, "rh1"},   {'u', 1, "rh"},
        {'y', 1, "rh1"},    {'y', 1, "rh12"},   {'y', 0, "rh12"},   {'u', 1, "rh1"},   {'u', 1, "rh"},
        {'u', 1, "r"},      {'h', 1, "rh"},     {'t', 1, "rht"},    {'s', 1, "rht1"},  {'u', 1, "rht"},
        {'u', 1, "rh"},     {'t', 1, "rht"},    {'u', 1, "rh"},     {'u', 1, "r"},     {'u', 1, ""},
        {'u', 0, ""},       {'y', 1, "r"},      {'s', 1, "r1"},     {'y', 0, "r1"},
    };
    const MarkPoint stroke[3] = {{1, 2}, {3, 4}, {5, 6}};
    Markup m = {};
    int step = 0;
    for (const Edit& e : script) {
        SCOPED_TRACE(testing::Message() << "edit " << step++ << " '" << e.op << "'");
        Mark mark = {};
        mark.kind = e.op == 'r' ? MARK_RECT : e.op == 'h' ? MARK_HIGHLIGHT : e.op == 's' ? MARK_STEP : MARK_TEXT;
        int result = e.op == 'u'   ? markup_undo(&m)
                     : e.op == 'y' ? markup_redo(&m)
                                   : markup_add(&m, &mark, stroke, 3, L"abc", 3);
        EXPECT_EQ(result, e.result);
        EXPECT_EQ(in_effect(m), e.marks);
    }
    // The stroke and the text in effect are each one run, copied whole; nothing of the undone
    // ones is kept behind them.
    markup_undo(&m);
    markup_undo(&m);
    Mark text = {};
    text.kind = MARK_TEXT;
    ASSERT_EQ(markup_add(&m, &text, nullptr, 0, L"hello", 5), 1);
    Mark hl = {};
    hl.kind = MARK_HIGHLIGHT;
    ASSERT_EQ(markup_add(&m, &hl, stroke + 1, 2, nullptr, 0), 1);
    EXPECT_EQ(in_effect(m), "th");
    EXPECT_EQ(std::wstring(m.text + m.marks[0].first, m.marks[0].count), L"hello");
    EXPECT_EQ(m.text_count, 5u);
    EXPECT_EQ(m.marks[1].first, 0u);
    EXPECT_EQ(m.marks[1].count, 2u);
    EXPECT_EQ(m.points[0].x, 3);
    EXPECT_EQ(m.points[1].y, 6);
    markup_clear(&m);
    EXPECT_EQ(m.marks, nullptr);
}

TEST(MarkupModel, EscapeNeedsTwoPressesWhenThereAreMarks)
{
    struct Press {
        int has_marks;
        uint64_t at_ms;
        int cancels;
    };
    const struct {
        const char* what;
        Press presses[3];
        int count;
    } cases[] = {
        {"no marks: at once", {{0, 5000, 1}}, 1},
        {"marks: the first press only arms", {{1, 5000, 0}, {1, 5600, 1}}, 2},
        {"a second press a second later still cancels", {{1, 5000, 0}, {1, 6000, 1}}, 2},
        {"too late: it arms again", {{1, 5000, 0}, {1, 6001, 0}, {1, 6500, 1}}, 3},
        {"at clock zero", {{1, 0, 0}, {1, 1, 1}}, 2},
        {"marks undone meanwhile", {{1, 5000, 0}, {0, 9000, 1}}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        uint64_t armed = 0;
        for (int i = 0; i < c.count; i++)
            EXPECT_EQ(markup_escape_cancels(c.presses[i].has_marks, c.presses[i].at_ms, &armed), c.presses[i].cancels)
                << "press " << i;
    }
}

} // namespace
