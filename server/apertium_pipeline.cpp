// Engine pipelines: posix_spawn with pipes and a process group per pipeline, poll-driven
// exchange with a deadline, and the stream format's escaping.
#include "server/apertium_pipeline.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

// The environment passed to posix_spawnp, so each program inherits the server's environment
// variables.
extern char** environ;

namespace quill::server {
namespace {

using Clock = std::chrono::steady_clock;

// Answers beyond this are a runaway pipeline, not a translation of a 64 KB request.
constexpr std::size_t kMaxAnswer = 8 << 20;

// The test is on the unsigned byte, so UTF-8 bytes 0x80 and above are never blank and pass through
// unchanged.
bool IsBlankChar(unsigned char c) { return c < 0x20 || c == 0x7F || c == '~'; }

int MillisecondsLeft(Deadline deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return 0;
    return static_cast<int>(std::min<long long>(left.count() + 1, 60 * 60 * 1000));
}

// Resetting to -1 makes a second call do nothing. Pipeline uses -1 to mean "not open".
void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Starts argv with in_fd/out_fd as standard input/output, in process group `group` (0: a new
// one led by this program). The pipes' own ends are close-on-exec, so the program gets no others.
pid_t Spawn(const Argv& argv, int in_fd, int out_fd, pid_t group, std::string* error) {
    // The pointers point into argv's strings and stay valid only while argv lives, which covers
    // the spawn call below.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The dup2 runs in the child. The originals are close-on-exec, so only descriptors 0 and 1
    // reach the program.
    posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    // The server blocks its stop signals and ignores SIGPIPE; the programs must not inherit that.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                        POSIX_SPAWN_SETSIGDEF);
    // With POSIX_SPAWN_SETPGROUP, group 0 makes the child lead a new group whose id is its own
    // pid. Later stages pass that pid to join it.
    posix_spawnattr_setpgroup(&attr, group);
    sigset_t none, defaults;
    sigemptyset(&none);
    // The empty mask unblocks every signal in the child. SETSIGDEF resets the three listed
    // signals, because an ignored SIGPIPE would otherwise survive exec.
    posix_spawnattr_setsigmask(&attr, &none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigdefault(&attr, &defaults);

    pid_t pid = 0;
    // posix_spawnp searches PATH for args[0]. Its return value is the error number itself, not
    // errno.
    int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        if (error) *error = "cannot start " + argv[0] + ": " + std::strerror(rc);
        return -1;
    }
    return pid;
}

// Only EINTR retries. Any other error, such as ECHILD, ends the loop with status left unchanged.
void Reap(pid_t pid, int* status = nullptr) {
    while (waitpid(pid, status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

std::optional<std::vector<Argv>> ParseModePipeline(std::string_view line,
                                                   const std::string& generate_option) {
    // Parsing starts with one empty stage. A '|' or the end of the line with an empty current
    // stage, as in "| a", "a || b" or "a |", rejects the whole line.
    std::vector<Argv> stages(1);
    std::string word;
    bool in_word = false;
    // in_word rather than word.empty() decides whether a word exists, so '' becomes an empty
    // argument.
    auto end_word = [&] {
        if (!in_word) return;
        if (word == "$1") {
            if (!generate_option.empty()) stages.back().push_back(generate_option);
        } else if (word != "$2") {
            stages.back().push_back(word);
        }
        word.clear();
        in_word = false;
    };
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        // Quoted text joins the adjacent characters, so a'b'c is one word "abc". No escapes exist
        // inside quotes; a double-quoted part that would need expansion is rejected.
        if (c == '\'' || c == '"') {
            std::size_t close = line.find(c, i + 1);
            if (close == std::string_view::npos) return std::nullopt;
            std::string_view quoted = line.substr(i + 1, close - i - 1);
            if (c == '"' && quoted.find_first_of("$`\\") != std::string_view::npos) {
                return std::nullopt;
            }
            word += quoted;
            in_word = true;
            i = close;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            end_word();
        } else if (c == '|') {
            end_word();
            if (stages.back().empty()) return std::nullopt;
            stages.emplace_back();
        } else if (std::strchr("<>;&`\\(){}*?", c)) {
            return std::nullopt;
        } else if (c == '$' && !(i + 1 < line.size() && (line[i + 1] == '1' || line[i + 1] == '2') &&
                                 (i + 2 == line.size() || std::strchr(" \t\r\n|", line[i + 2])))) {
            return std::nullopt;
        } else {
            word += c;
            in_word = true;
        }
    }
    end_word();
    if (stages.back().empty()) return std::nullopt;
    return stages;
}

std::string EscapeForStream(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8 + 2);
    // Trace: "a/b\t\tc" becomes "a\/b[\t\t]c[]", since a run of blank characters shares one
    // bracket pair. A lone NUL still yields "[]", with its content dropped.
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (IsBlankChar(c)) {
            out += '[';
            for (; i < text.size() && IsBlankChar(static_cast<unsigned char>(text[i])); ++i) {
                if (text[i] != '\0') out += text[i];
            }
            out += ']';
            continue;
        }
        if (std::strchr("\\[]^$/@<>{}", c)) out += '\\';
        out += static_cast<char>(c);
        ++i;
    }
    // The closing empty blank is added even for empty text, which gives just "[]".
    out += "[]";
    return out;
}

// Trace: "a\/b[\t]c[]" becomes "a/b\tc". The content of a blank is kept and only its brackets go.
// A final lone backslash is kept as is.
std::string UnescapeStream(std::string_view stream) {
    std::string out;
    out.reserve(stream.size());
    bool in_blank = false;
    for (std::size_t i = 0; i < stream.size(); ++i) {
        char c = stream[i];
        // Inside a blank, a second '[' is kept as text. Only the first ']' closes the blank.
        if (c == '\\' && i + 1 < stream.size()) {
            out += stream[++i];
        } else if (c == '[' && !in_blank) {
            in_blank = true;
        } else if (c == ']' && in_blank) {
            in_blank = false;
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::string> RunToEnd(const Argv& argv, Deadline deadline) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
    int null_in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Standard input is /dev/null, so a program that reads input sees its end at once instead of
    // waiting.
    pid_t pid = null_in < 0 ? -1 : Spawn(argv, null_in, pipe_fds[1], 0, nullptr);
    if (null_in >= 0) close(null_in);
    // The parent must drop its write end, or read would never return 0 after the program exits.
    close(pipe_fds[1]);
    if (pid < 0) {
        close(pipe_fds[0]);
        return std::nullopt;
    }
    std::string out;
    bool ok = false;
    for (;;) {
        pollfd p{pipe_fds[0], POLLIN, 0};
        int ready = poll(&p, 1, MillisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR) continue;
        // A deadline that has passed gives poll a timeout of 0, so ready is 0 and the loop ends
        // with ok false.
        if (ready <= 0) break;
        char buffer[4096];
        ssize_t got = read(pipe_fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        out.append(buffer, static_cast<std::size_t>(got));
        if (out.size() > kMaxAnswer) break;
    }
    close(pipe_fds[0]);
    // The program is killed only when its output did not reach end-of-file. In every case it is
    // then reaped, and only an exit status of 0 counts.
    if (!ok) kill(pid, SIGKILL);
    int status = 0;
    Reap(pid, &status);
    if (!ok || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

// Trace for two stages: pipe A's write end becomes in_. The first program reads A and writes pipe
// B, and the second reads B and writes pipe C, whose read end becomes out_. The parent closes its
// copy of each end it hands over.
std::unique_ptr<Pipeline> Pipeline::Start(const std::vector<Argv>& stages, std::string* error) {
    std::unique_ptr<Pipeline> p(new Pipeline);
    int first[2];
    // On this early return, p has no programs and no group, so its destructor has nothing to kill.
    if (stages.empty() || pipe2(first, O_CLOEXEC) != 0) {
        if (error) *error = "cannot make a pipe";
        return nullptr;
    }
    p->in_ = first[1];
    int previous = first[0];
    for (const Argv& stage : stages) {
        int next[2];
        if (stage.empty() || pipe2(next, O_CLOEXEC) != 0) {
            close(previous);
            if (error) *error = "cannot make a pipe";
            return nullptr;
        }
        // For the first stage, group_ is still 0, which creates the group.
        pid_t pid = Spawn(stage, previous, next[1], p->group_, error);
        close(previous);
        close(next[1]);
        previous = next[0];
        if (pid < 0) {
            close(previous);
            return nullptr;  // the destructor ends the programs already started
        }
        p->pids_.push_back(pid);
        if (p->group_ == 0) p->group_ = pid;
    }
    p->out_ = previous;
    // Non-blocking descriptors let Run's write take a partial count and its read return EAGAIN
    // rather than stall after poll.
    fcntl(p->in_, F_SETFL, fcntl(p->in_, F_GETFL) | O_NONBLOCK);
    fcntl(p->out_, F_SETFL, fcntl(p->out_, F_GETFL) | O_NONBLOCK);
    return p;
}

Pipeline::~Pipeline() {
    // Closing in_ first gives the first program end-of-input before the group is killed.
    CloseFd(in_);
    CloseFd(out_);
    // The group outlives its members as long as one is unreaped, so this cannot hit a stranger.
    if (group_ > 0) kill(-group_, SIGKILL);
    for (pid_t pid : pids_) Reap(pid);
}

bool Pipeline::Alive() const {
    if (in_ < 0 || out_ < 0) return false;
    // The zero timeout makes poll only look. Hang-up and error are reported even though no events
    // were requested, so any event on either side counts as not alive.
    pollfd fds[2] = {{out_, POLLIN, 0}, {in_, 0, 0}};  // POLLERR on the input: nobody reads it
    if (poll(fds, 2, 0) != 0) return false;
    for (pid_t pid : pids_) {
        // Looked at, not reaped: the group must stay ours until the destructor kills it.
        siginfo_t info{};
        // WNOWAIT leaves an exited program unreaped. A nonzero si_pid means it has exited, and a
        // waitid error also counts as dead.
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
            info.si_pid != 0) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> Pipeline::Run(std::string_view block, Deadline deadline,
                                         bool* timed_out) {
    if (timed_out) *timed_out = false;
    if (in_ < 0 || out_ < 0) return std::nullopt;
    std::string frame(block);
    // In null-flush mode, the NUL asks the programs to emit everything for the block and then a
    // NUL of their own.
    frame += '\0';
    std::size_t written = 0;
    std::string answer;
    // Writing and reading go together: a long block would otherwise fill every pipe in the chain.
    for (;;) {
        int wait_ms = MillisecondsLeft(deadline);
        if (wait_ms == 0) {
            if (timed_out) *timed_out = true;
            return std::nullopt;
        }
        pollfd fds[2];
        nfds_t count = 0;
        fds[count++] = {out_, POLLIN, 0};
        // The input is polled only until the whole frame has gone out. After that, only the output
        // is watched.
        if (written < frame.size()) fds[count++] = {in_, POLLOUT, 0};
        int ready = poll(fds, count, wait_ms);
        if (ready < 0 && errno != EINTR) return std::nullopt;
        // An interrupted poll or a zero-timeout return loops back, where the deadline check above
        // sets timed_out.
        if (ready <= 0) continue;
        if (count == 2 && fds[1].revents) {
            if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) return std::nullopt;
            ssize_t put = write(in_, frame.data() + written, frame.size() - written);
            if (put < 0 && errno != EAGAIN && errno != EINTR) return std::nullopt;
            if (put > 0) written += static_cast<std::size_t>(put);
        }
        if (fds[0].revents) {
            char buffer[65536];
            ssize_t got = read(out_, buffer, sizeof buffer);
            if (got == 0) return std::nullopt;  // the pipeline ended
            if (got < 0) {
                if (errno == EAGAIN || errno == EINTR) continue;
                return std::nullopt;
            }
            std::size_t from = answer.size();
            answer.append(buffer, static_cast<std::size_t>(got));
            // The search starts at the new bytes, so earlier chunks are not scanned again.
            std::size_t nul = answer.find('\0', from);
            if (nul != std::string::npos) {
                // Anything after the flush, or a flush before the whole block went in, means
                // the pipeline is out of step with its requests.
                if (nul + 1 != answer.size() || written < frame.size()) return std::nullopt;
                // The check above guarantees that the NUL is the last character, so pop_back
                // removes exactly it.
                answer.pop_back();
                return answer;
            }
            if (answer.size() > kMaxAnswer) return std::nullopt;
        }
    }
}

}  // namespace quill::server
