// quillon-server: the reference translation server, and with --test-mode the tests' scripted peer.
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "server/apertium_translator.h"
#include "server/dictionary_translator.h"
#include "server/http.h"
#include "server/service.h"
#include "server/translator.h"

namespace {

namespace fs = std::filesystem;
using namespace quill::server;

// Holds every command-line setting, with its defaults applied before parsing. ParseOptions fills
// it, and main hands its parts to the engines, the HTTP server and the service.
struct Options {
    std::string host = "127.0.0.1";
    int port = 8080;
    std::string port_file;
    std::string content;
    std::string base_url;
    bool test_mode = false;
    // "standard", "apertium", "dictionary" or "none"; empty: standard, or the test translator
    // in test mode
    std::string engine;
    ApertiumOptions apertium;
    DictionaryOptions dictionary;
    HttpLimits limits;
    // These two flags record whether --workers and --max-client-running were given, so that test
    // mode changes only the values left at their defaults.
    bool workers_given = false;
    bool client_running_given = false;
};

// Prints the problem and the synopsis to stderr and exits with status 2. Every bad option and
// every bad value ends here.
[[noreturn]] void Usage(const std::string& problem) {
    std::cerr << "quillon-server: " << problem << "\n"
              << "usage: quillon-server [--host H] [--port N] [--port-file PATH] [--content DIR]\n"
              << "                      [--base-url URL] [--test-mode]\n"
              << "                      [--engine standard|apertium|dictionary|none]\n"
              << "                      [--apertium-modes DIR] [--apertium-timeout-ms N]\n"
              << "                      [--apertium-pipelines N] [--apertium-command PROGRAM]\n"
              << "                      [--dictionaries DIR]\n"
              << "                      [--max-connections N] [--max-client-connections N]\n"
              << "                      [--workers N] [--max-client-running N]\n"
              << "                      [--head-timeout-ms N] [--body-timeout-ms N]\n"
              << "                      [--idle-timeout-ms N]\n";
    std::exit(2);
}

// --help prints to stdout and exits with status 0, so the rest of the command line is never
// parsed.
[[noreturn]] void Help() {
    std::cout
        << "quillon-server: the reference translation server.\n\n"
           "Engines (--engine):\n"
           "  standard    the default: Apertium where it has a pair, the dictionary engine\n"
           "              elsewhere, and through English where neither serves a direction\n"
           "  apertium    Apertium alone\n"
           "  dictionary  the dictionary engine alone\n"
           "  none        no translations (every request answers 503)\n\n"
           "Which engine serves which direction (standard, with scripts/deps.sh installed):\n"
           "  Apertium:    en<>es, fr<>es, it<>es; en<>fr, en<>it, fr<>it through Spanish\n"
           "  dictionary:  en<>ru, en<>de, de<>ru, fr<>ru, it<>ru, de<>fr, de<>es\n"
           "  through English: es<>ru (Apertium and dictionary), de<>it (dictionary and\n"
           "              Apertium)\n"
           "The dictionary engine gives word-by-word glosses, not sentence translations: the\n"
           "longest known phrase first, then each word in its dictionary form, with its first\n"
           "sense. The log names the engine of every request; the served language list offers\n"
           "only the directions the engines serve.\n\n"
           "Options:\n"
           "  --host H, --port N, --port-file PATH   where to listen (port 0: any free one)\n"
           "  --content DIR, --base-url URL          the pages served and the address given out\n"
           "  --test-mode                            the tests' scripted peer\n"
           "  --apertium-modes DIR, --apertium-timeout-ms N, --apertium-pipelines N,\n"
           "  --apertium-command PROGRAM             the Apertium engine\n"
           "  --dictionaries DIR                     dictd dictionaries (/usr/share/dictd)\n"
           "  --max-connections N, --max-client-connections N, --workers N,\n"
           "  --max-client-running N, --head-timeout-ms N, --body-timeout-ms N,\n"
           "  --idle-timeout-ms N                    connection limits (server/README.md)\n";
    std::exit(0);
}

// Accepts only a whole decimal number within [low, high]. Empty text, trailing characters such as
// "12x" and out-of-range values all go to Usage. An overflowing number comes back from strtol as
// LONG_MAX and fails the high bound.
long Number(const std::string& option, const std::string& text, long low, long high) {
    char* end = nullptr;
    long n = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || n < low || n > high) Usage("bad value for " + option + ": " + text);
    return n;
}

Options ParseOptions(int argc, char** argv) {
    Options o;
    // As many pipelines per mode as the machine has cores.
    o.apertium.pipelines_per_mode =
        static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 16u));
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Each option's value is the next argument. Calling value() advances i past it, so the
        // loop never reads that value again as an option.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) Usage(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--host") {
            o.host = value();
        } else if (arg == "--port") {
            std::string v = value();
            char* end = nullptr;
            long port = std::strtol(v.c_str(), &end, 10);
            // Port 0 passes this check; the help text promises any free port for it, and main
            // reports the port Listen returns.
            if (v.empty() || *end || port < 0 || port > 65535) Usage("bad port " + v);
            o.port = static_cast<int>(port);
        } else if (arg == "--port-file") {
            o.port_file = value();
        } else if (arg == "--content") {
            o.content = value();
        } else if (arg == "--base-url") {
            o.base_url = value();
        } else if (arg == "--test-mode") {
            o.test_mode = true;
        } else if (arg == "--engine") {
            o.engine = value();
            if (o.engine != "standard" && o.engine != "apertium" && o.engine != "dictionary" &&
                o.engine != "none") {
                Usage("unknown engine " + o.engine);
            }
        } else if (arg == "--dictionaries") {
            o.dictionary.dict_dir = value();
        } else if (arg == "--apertium-modes") {
            o.apertium.modes_dir = value();
        } else if (arg == "--apertium-timeout-ms") {
            // All timeouts are bounded from 1 ms to one hour (3600000 ms).
            o.apertium.timeout = std::chrono::milliseconds(Number(arg, value(), 1, 3600000));
        } else if (arg == "--apertium-pipelines") {
            o.apertium.pipelines_per_mode = static_cast<int>(Number(arg, value(), 1, 64));
        } else if (arg == "--apertium-command") {
            // A program and its arguments split at spaces, never given to a shell.
            std::istringstream words(value());
            // A repeated --apertium-command replaces the earlier program instead of appending to
            // it.
            o.apertium.command.clear();
            for (std::string word; words >> word;) o.apertium.command.push_back(word);
            if (o.apertium.command.empty()) Usage("--apertium-command needs a program");
        } else if (arg == "--max-connections") {
            o.limits.max_connections = static_cast<int>(Number(arg, value(), 1, 100000));
        } else if (arg == "--max-client-connections") {
            o.limits.max_client_connections = static_cast<int>(Number(arg, value(), 1, 100000));
        } else if (arg == "--workers") {
            o.limits.workers = static_cast<int>(Number(arg, value(), 1, 1024));
            o.workers_given = true;
        } else if (arg == "--max-client-running") {
            o.limits.max_client_running = static_cast<int>(Number(arg, value(), 1, 1024));
            o.client_running_given = true;
        } else if (arg == "--head-timeout-ms") {
            o.limits.head_timeout_ms = static_cast<int>(Number(arg, value(), 1, 3600000));
        } else if (arg == "--body-timeout-ms") {
            o.limits.body_timeout_ms = static_cast<int>(Number(arg, value(), 1, 3600000));
        } else if (arg == "--idle-timeout-ms") {
            o.limits.idle_timeout_ms = static_cast<int>(Number(arg, value(), 1, 3600000));
        } else if (arg == "--help" || arg == "-h") {
            Help();
        } else {
            Usage("unknown option " + arg);
        }
    }
    // For example, plain --test-mode gives 64 workers and 64 running requests per client, while
    // --test-mode --workers 8 gives 8 and 8.
    if (o.test_mode) {
        // Every test talks from loopback and many wait on each other (control waits, delayed
        // replies): no share per client there, and room for all of them.
        if (!o.workers_given) o.limits.workers = 64;
        if (!o.client_running_given) o.limits.max_client_running = o.limits.workers;
    }
    return o;
}

// Every connection and engine pipe is a descriptor: take what the system allows, and keep the
// connection limits inside it.
void FitDescriptorLimit(HttpLimits& limits) {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0) return;
    // Raises the soft limit to the hard limit. The second getrlimit rereads what actually took
    // effect, because the result of setrlimit is not checked.
    if (files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
        getrlimit(RLIMIT_NOFILE, &files);
    }
    // Open and lingering connections, plus engine pipes and files.
    const long room = (static_cast<long>(std::min<rlim_t>(files.rlim_cur, 1 << 20)) - 256) / 2;
    if (room < limits.max_connections) {
        // Never below 16: a soft limit of 200 gives a negative room, and the connection limit
        // still becomes 16.
        limits.max_connections = static_cast<int>(std::max(room, 16L));
        std::cerr << "quillon-server: descriptor limit allows " << limits.max_connections
                  << " connections\n";
    }
}

// The content folder copied beside the binary, else the one in the source tree.
std::string DefaultContent() {
    std::error_code ec;
    // /proc/self/exe is the Linux link to the running binary. If it cannot be read, ec is set and
    // the source-tree folder is used instead.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && fs::is_directory(exe.parent_path() / "content")) {
        return (exe.parent_path() / "content").string();
    }
    return QUILLON_SERVER_SOURCE_CONTENT;
}

// Written under a temporary name and renamed, so a waiting script never reads half a number.
void WritePortFile(const std::string& file, int port) {
    std::string temp = file + ".tmp";
    {
        // The inner block closes and flushes the stream before the rename happens.
        std::ofstream out(temp, std::ios::trunc);
        out << port << "\n";
        // A failed write throws, and main reports the error with status 1.
        if (!out) throw std::runtime_error("cannot write " + temp);
    }
    // A rename within one directory replaces the old file in a single step. fs::rename throws
    // filesystem_error on failure, which main also catches.
    fs::rename(temp, file);
}

}  // namespace

int main(int argc, char** argv) {
    Options options = ParseOptions(argc, argv);
    if (options.content.empty()) options.content = DefaultContent();
    // This is checked before any thread or socket exists, so a bad folder ends with just a usage
    // message.
    if (!fs::is_directory(options.content)) Usage("no content folder " + options.content);

    // Every thread inherits the blocked signals; the main thread takes them with sigwait.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // Ignoring SIGPIPE makes a write to a closed connection or engine pipe fail with an error
    // instead of ending the process.
    signal(SIGPIPE, SIG_IGN);

    try {
        std::unique_ptr<Translator> translator;
        std::string engine = options.engine;
        // Without --engine, test mode uses the scripted TestTranslator and normal mode uses
        // standard routing.
        if (engine.empty()) engine = options.test_mode ? "test" : "standard";
        if (engine == "standard" || engine == "apertium" || engine == "dictionary") {
            std::vector<RoutingTranslator::Engine> engines;
            // Both engines load at once: Apertium's warm-up and the dictionaries' indexes.
            std::unique_ptr<Translator> dictionary;
            std::thread loader;
            if (engine != "apertium") {
                // The loader writes dictionary by reference. The join below happens before
                // dictionary is read, so the two threads never touch it at once.
                loader = std::thread([&] {
                    dictionary = std::make_unique<DictionaryTranslator>(options.dictionary);
                });
            }
            // Apertium is built on this thread while the dictionaries load in the loader thread.
            if (engine != "dictionary") {
                engines.push_back(
                    {"apertium", std::make_unique<ApertiumTranslator>(options.apertium)});
            }
            if (loader.joinable()) loader.join();
            // Apertium is pushed first, so it stands before the dictionary engine in the list
            // given to the router.
            if (dictionary) engines.push_back({"dictionary", std::move(dictionary)});
            // With --engine apertium or --engine dictionary, the router gets just that one engine.
            translator = std::make_unique<RoutingTranslator>(std::move(engines));
        } else if (engine == "test") {
            translator = std::make_unique<TestTranslator>();
        } else {
            translator = std::make_unique<UnavailableTranslator>();
        }
        ServiceOptions service_options{options.content, options.base_url, options.test_mode};
        // Service gives each direction's FairGate this many places, matching the Apertium
        // pipelines per mode. The Apertium timeout also becomes the deadline for a whole
        // translation request.
        service_options.lanes = options.apertium.pipelines_per_mode;
        service_options.translate_timeout = options.apertium.timeout;
        // About 30 ms of engine time: long enough to keep sentences whole, short enough that
        // others' requests get their turn between two pieces (and a long word costs little).
        if (engine == "apertium" || engine == "standard") service_options.piece_bytes = 1024;
        // The base URL needs the port, known only after binding.
        std::unique_ptr<Service> service;
        // This must run before HttpServer receives the limits, because it may lower
        // max_connections.
        FitDescriptorLimit(options.limits);
        // Both handlers dereference service, which is still null at this point. It is created
        // before Run starts the serving thread, so no request reaches the handlers earlier.
        HttpServer http([&](const Request& r) { return service->Handle(r); },
                        [&](const Request& r) { return service->BodyLimit(r); }, options.limits);
        int port = http.Listen(options.host, options.port);
        if (service_options.base_url.empty()) {
            std::string host = options.host.find(':') != std::string::npos
                                   ? "[" + options.host + "]" : options.host;
            service_options.base_url = "http://" + host + ":" + std::to_string(port) + "/";
        }
        // The service is created after Listen, so a derived base URL carries the real port, even
        // when port 0 was requested.
        service = std::make_unique<Service>(service_options, std::move(translator));
        std::thread runner([&] { http.Run(); });
        // The file is written only after the socket is bound and Run has been started, so a script
        // that sees the file can connect to that port.
        if (!options.port_file.empty()) WritePortFile(options.port_file, port);
        std::cerr << "quillon-server: listening on " << options.host << ":" << port
                  << (options.test_mode ? " (test mode)" : "") << ", engine " << engine
                  << ", content "
                  << options.content << "\n";

        int signal_number = 0;
        // Blocks until SIGTERM or SIGINT arrives. The mask set above ensures no other thread takes
        // these signals.
        sigwait(&stop_signals, &signal_number);
        // The service shuts down before the HTTP server stops. runner is joined last, so http is
        // never destroyed while Run is still using it.
        service->Shutdown();
        http.Stop();
        runner.join();
        std::cerr << "quillon-server: stopped\n";
    } catch (const std::exception& e) {
        std::cerr << "quillon-server: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
