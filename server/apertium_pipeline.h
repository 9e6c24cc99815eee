// A long-lived engine pipeline: its programs started without a shell and chained by pipes, fed one
// NUL-terminated block per request in null-flush mode; plus the stream escaping the engine needs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill::server {

using Argv = std::vector<std::string>;
using Deadline = std::chrono::steady_clock::time_point;

// Splits a mode's shell pipeline ("prog 'arg' $1 | prog ...") into the argv of each program:
// single and double quotes are honoured, "$1" becomes generate_option and "$2" is dropped.
// nullopt when the line needs a real shell (redirections, other variables, ";", "&", "`").
std::optional<std::vector<Argv>> ParseModePipeline(std::string_view line,
                                                   const std::string& generate_option);

// Plain UTF-8 text as the engine's stream format: its special characters escaped, control
// characters (line breaks, tabs) and "~" kept in blanks the engine passes through untouched, and a
// final blank so the pipeline gives out its last word at the flush. NUL characters are dropped.
std::string EscapeForStream(std::string_view text);
// The reverse: escapes resolved and the blanks' brackets removed.
std::string UnescapeStream(std::string_view stream);

// Runs a program to its end and returns its standard output, or nullopt if it cannot be started,
// fails or runs past the deadline (then it is killed).
std::optional<std::string> RunToEnd(const Argv& argv, Deadline deadline);

class Pipeline {
public:
    // The programs run in a process group of their own, with standard error discarded; nullptr
    // (and *error) when one of them cannot be started.
    static std::unique_ptr<Pipeline> Start(const std::vector<Argv>& stages, std::string* error);
    ~Pipeline();  // kills the group and reaps every program

    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // Sends one block and returns the pipeline's answer to it (without the NUL). nullopt when the
    // pipeline died, answered out of step, answered too much or missed the deadline; it must then
    // be thrown away. *timed_out tells the last case apart.
    std::optional<std::string> Run(std::string_view block, Deadline deadline,
                                   bool* timed_out = nullptr);
    // Whether an idle pipeline can still take a block: every program runs and nothing is pending
    // on its output (an end or stray bytes mean it died or is out of step). Does not wait.
    bool Alive() const;

private:
    Pipeline() = default;

    std::vector<pid_t> pids_;
    pid_t group_ = 0;
    int in_ = -1;   // writes into the first program
    int out_ = -1;  // reads from the last one
};

}  // namespace quill::server
