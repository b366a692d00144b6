// Debian's media tools run from the native tests: a command's output and status, and ffprobe's
// answers as key -> value. The test command installs the tools (scripts/deps.sh).
#pragma once
#include <gtest/gtest.h>

#include <stdio.h>

#include <filesystem>
#include <map>
#include <string>

struct ToolRun {
    int status;
    std::string out;  // standard output and standard error
};

inline ToolRun tool_run(const std::string& command)
{
    ToolRun r = {-1, ""};
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) r.out.append(buf, n);
    r.status = pclose(pipe);
    return r;
}

inline std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// ffprobe's "flat" output as key -> value, quotes removed.
inline std::map<std::string, std::string> ffprobe(const std::string& options, const std::filesystem::path& file)
{
    ToolRun r = tool_run("ffprobe -v error " + options + " -of flat " + quoted(file));
    EXPECT_EQ(r.status, 0) << r.out;
    std::map<std::string, std::string> values;
    size_t start = 0;
    while (start < r.out.size()) {
        size_t end = r.out.find('\n', start);
        if (end == std::string::npos) end = r.out.size();
        std::string line = r.out.substr(start, end - start);
        size_t eq = line.find('=');
        if (eq != std::string::npos) {
            std::string value = line.substr(eq + 1);
            if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
            values[line.substr(0, eq)] = value;
        }
        start = end + 1;
    }
    return values;
}
