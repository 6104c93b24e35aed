// A stand-in for ffmpeg whose behaviour the environment selects, for what a real tool can't
// be made to do on demand: exit codes, bare carriage returns, bad bytes, floods, hangs.
//
//   FAKE_TOOL_STARTED=path  create this file first (tells whether a child was ever started)
//   FAKE_TOOL_ARGS=path     write the arguments there, one per line
//   FAKE_TOOL_RUNS=path     add one line per run there: the arguments joined by tabs
//   FAKE_TOOL_STDIN=1       read standard input to its end and report how many bytes came
//   FAKE_TOOL_OUT=text      write text to standard output; \n \r \t \\ \xHH are escapes and
//                           \p flushes and pauses 50 ms (splits the output into reads)
//   FAKE_TOOL_ERR=text      the same on standard error
//   FAKE_TOOL_LINES=n       write n numbered progress-like lines
//   FAKE_TOOL_IGNORE_TERM=1 ignore the termination signal
//   FAKE_TOOL_TERM_EXIT=c   exit with status c on the termination signal (as ffmpeg may)
//   FAKE_TOOL_REMOVE_LAST=1 remove the file that the last argument names (an output gone)
//   FAKE_TOOL_HANG=1        then sleep until killed
//   FAKE_TOOL_EXIT=code     then exit with this status (0 by default)

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

static volatile sig_atomic_t g_termExitCode = 0;

static void writeAll(int fd, const std::string &s)
{
    size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = write(fd, s.data() + done, s.size() - done);
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

static void writeEscaped(int fd, const char *text)
{
    std::string out;
    for (const char *p = text; *p; ++p) {
        if (*p != '\\' || !p[1]) {
            out += *p;
            continue;
        }
        switch (*++p) {
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'x':
            if (p[1] && p[2]) {
                out += char(std::strtol(std::string(p + 1, 2).c_str(), nullptr, 16));
                p += 2;
            }
            break;
        case 'p':
            writeAll(fd, out);
            out.clear();
            usleep(50 * 1000);
            break;
        default:
            out += *p;
            break;
        }
    }
    writeAll(fd, out);
}

int main(int argc, char **argv)
{
    if (const char *path = getenv("FAKE_TOOL_STARTED")) {
        if (FILE *f = fopen(path, "w"))
            fclose(f);
    }
    if (const char *path = getenv("FAKE_TOOL_ARGS")) {
        if (FILE *f = fopen(path, "w")) {
            for (int i = 1; i < argc; ++i)
                fprintf(f, "%s\n", argv[i]);
            fclose(f);
        }
    }
    if (const char *path = getenv("FAKE_TOOL_RUNS")) {
        if (FILE *f = fopen(path, "a")) {
            for (int i = 1; i < argc; ++i)
                fprintf(f, i > 1 ? "\t%s" : "%s", argv[i]);
            fprintf(f, "\n");
            fclose(f);
        }
    }
    if (getenv("FAKE_TOOL_IGNORE_TERM"))
        signal(SIGTERM, SIG_IGN);
    if (const char *code = getenv("FAKE_TOOL_TERM_EXIT")) {
        g_termExitCode = std::atoi(code);
        signal(SIGTERM, [](int) { _exit(g_termExitCode); });
    }
    if (getenv("FAKE_TOOL_STDIN")) {
        char buf[4096];
        long total = 0;
        ssize_t n;
        while ((n = read(0, buf, sizeof buf)) > 0)
            total += n;
        writeAll(1, "stdin: " + std::to_string(total) + " bytes\n");
    }
    if (const char *text = getenv("FAKE_TOOL_OUT"))
        writeEscaped(1, text);
    if (const char *text = getenv("FAKE_TOOL_ERR"))
        writeEscaped(2, text);
    if (const char *lines = getenv("FAKE_TOOL_LINES")) {
        const long n = std::atol(lines);
        std::string out;
        for (long i = 1; i <= n; ++i) {
            out += "line " + std::to_string(i)
                   + ": frame= 120 fps=25 q=28.0 size=1024kB time=00:00:04.80 speed=1.02x\n";
            if (out.size() > 60000) {
                writeAll(1, out);
                out.clear();
            }
        }
        writeAll(1, out);
    }
    if (getenv("FAKE_TOOL_REMOVE_LAST") && argc > 1)
        unlink(argv[argc - 1]);
    if (getenv("FAKE_TOOL_HANG")) {
        for (;;)
            pause();
    }
    const char *code = getenv("FAKE_TOOL_EXIT");
    return code ? std::atoi(code) : 0;
}
