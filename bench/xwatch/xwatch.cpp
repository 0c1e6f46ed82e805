// xwatch: starts a program and reports, from outside it, when its window appears and what the
// X server draws into it.
//
//   xwatch [options] -- PROGRAM [ARG...]
//
// Before starting the program it selects SubstructureNotify on the root window, so it sees every
// top-level window the program creates; on each CreateNotify it attaches a DAMAGE object (raw
// rectangles) to the new window. Times are CLOCK_MONOTONIC, printed in milliseconds relative to
// the moment just before execve() in the child ("exec"), one event a line on stdout:
//
//   exec 0.000 mono=<seconds>       the absolute monotonic time of exec, to line up with others
//   pid <pid>
//   map <ms> win=<id> <x> <y> <w> <h> cpu_ns=<n>    first MapNotify of a normal (not
//                                         override-redirect) top-level window, with the CPU time
//                                         the program had used by then
//   paint <ms> win=<id> <x> <y> <w> <h> cpu_ns=<n>  first damage rectangle in that window after
//                                         the map
//   damage <ms> <x> <y> <w> <h>           every later damage rectangle (with --log-damage)
//   mem <ms> rss_kb=… anon_kb=… file_kb=… shmem_kb=… pss_kb=… pss_anon_kb=…   (--settle)
//   cpu <ms> ns=<process CPU time> ticks=<utime+stime in clock ticks>         (--settle, --idle)
//   exit <ms> status=<wait status> maxrss_kb=<ru_maxrss>
//
// Options:
//   --settle S     S seconds after the map (once painted), print mem and cpu
//   --idle S       then S seconds later print cpu again (and stop, with --quit)
//   --watch S      keep reporting for S seconds after the first paint (or until the program ends)
//   --log-damage   print every damage rectangle of the window after the first paint
//   --quit         end the program (SIGTERM, then SIGKILL after 2 s) once the last phase is over
//   --timeout S    give up if no window is mapped within S seconds (default 20)
//   --out FILE     the program's stdout and stderr (default /dev/null)
//
// Resolution: event receipt is timestamped as xwatch reads it (it blocks in poll() on the X
// connection, so the added delay is tens of microseconds); CPU time comes from the program's
// process CPU clock (clock_getcpuclockid), which is exact to the nanosecond and includes threads
// that have ended, unlike the 10 ms clock ticks of /proc/PID/stat.

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

namespace {

double Now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

[[noreturn]] void Die(const char* what)
{
    std::fprintf(stderr, "xwatch: %s\n", what);
    std::exit(2);
}

struct Options
{
    double settle = -1;
    double idle = -1;
    double watch = -1;
    bool logDamage = false;
    bool quit = false;
    double timeout = 20;
    const char* out = "/dev/null";
    char** argv = nullptr;
};

Options Parse(int argc, char** argv)
{
    Options o;
    int i = 1;
    auto value = [&](const char* name) -> const char* {
        if (i + 1 >= argc)
            Die((std::string("missing value for ") + name).c_str());
        return argv[++i];
    };
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (a == "--settle")
            o.settle = std::atof(value("--settle"));
        else if (a == "--idle")
            o.idle = std::atof(value("--idle"));
        else if (a == "--watch")
            o.watch = std::atof(value("--watch"));
        else if (a == "--log-damage")
            o.logDamage = true;
        else if (a == "--quit")
            o.quit = true;
        else if (a == "--timeout")
            o.timeout = std::atof(value("--timeout"));
        else if (a == "--out")
            o.out = value("--out");
        else
            Die(("unknown option " + a).c_str());
    }
    if (i >= argc)
        Die("usage: xwatch [options] -- PROGRAM [ARG...]");
    o.argv = argv + i;
    return o;
}

std::map<std::string, long> ReadKb(const std::string& path)
{
    std::map<std::string, long> values;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::istringstream rest(line.substr(colon + 1));
        long kb = 0;
        if (rest >> kb)
            values[line.substr(0, colon)] = kb;
    }
    return values;
}

long StatTicks(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = all.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream rest(all.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    // Fields after the name start at 3 (state); utime is 14, stime 15.
    for (int n = 3; n <= 15 && rest >> field; ++n) {
        if (n == 14)
            utime = std::atol(field.c_str());
        if (n == 15)
            stime = std::atol(field.c_str());
    }
    return utime + stime;
}

class Watch
{
public:
    explicit Watch(const Options& o) : o_(o) {}

    int Run();

private:
    void Event(xcb_generic_event_t* e, double t);
    void PrintMem(double t);
    void PrintCpu(double t);
    long long CpuNs() const;
    double Ms(double t) const { return (t - t0_) * 1e3; }
    bool ChildGone();
    void EndChild();

    const Options& o_;
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    uint8_t damageBase_ = 0;
    std::map<xcb_window_t, xcb_damage_damage_t> damages_;
    pid_t pid_ = -1;
    int status_ = 0;
    bool reaped_ = false;
    rusage usage_{};
    double t0_ = 0;
    xcb_window_t win_ = 0;
    double tMap_ = -1;
    double tPaint_ = -1;
};

void Watch::Event(xcb_generic_event_t* e, double t)
{
    const uint8_t type = e->response_type & 0x7f;
    if (type == XCB_CREATE_NOTIFY) {
        auto* ev = reinterpret_cast<xcb_create_notify_event_t*>(e);
        if (ev->parent == root_ && !damages_.count(ev->window)) {
            const xcb_damage_damage_t d = xcb_generate_id(c_);
            xcb_damage_create(c_, d, ev->window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
            damages_[ev->window] = d;
            xcb_flush(c_);
        }
    } else if (type == XCB_MAP_NOTIFY) {
        auto* ev = reinterpret_cast<xcb_map_notify_event_t*>(e);
        if (tMap_ < 0 && ev->event == root_ && !ev->override_redirect) {
            tMap_ = t;
            win_ = ev->window;
            xcb_get_geometry_reply_t* g =
                xcb_get_geometry_reply(c_, xcb_get_geometry(c_, win_), nullptr);
            const long long cpu = CpuNs();
            std::printf("map %.3f win=%" PRIu32 " %d %d %d %d cpu_ns=%lld\n", Ms(t), win_,
                        g ? g->x : 0, g ? g->y : 0, g ? g->width : 0, g ? g->height : 0, cpu);
            std::fflush(stdout);
            std::free(g);
        }
    } else if (damageBase_ && type == damageBase_ + XCB_DAMAGE_NOTIFY) {
        auto* ev = reinterpret_cast<xcb_damage_notify_event_t*>(e);
        if (tMap_ < 0 || ev->drawable != win_)
            return;
        const xcb_rectangle_t& r = ev->area;
        if (tPaint_ < 0) {
            tPaint_ = t;
            std::printf("paint %.3f win=%" PRIu32 " %d %d %d %d cpu_ns=%lld\n", Ms(t), win_, r.x,
                        r.y, r.width, r.height, CpuNs());
            std::fflush(stdout);
        } else if (o_.logDamage) {
            std::printf("damage %.3f %d %d %d %d\n", Ms(t), r.x, r.y, r.width, r.height);
            std::fflush(stdout);
        }
    }
}

void Watch::PrintMem(double t)
{
    const std::string base = "/proc/" + std::to_string(pid_);
    auto status = ReadKb(base + "/status");
    auto rollup = ReadKb(base + "/smaps_rollup");
    std::printf("mem %.3f rss_kb=%ld anon_kb=%ld file_kb=%ld shmem_kb=%ld pss_kb=%ld "
                "pss_anon_kb=%ld anonymous_kb=%ld\n",
                Ms(t), status["VmRSS"], status["RssAnon"], status["RssFile"], status["RssShmem"],
                rollup["Pss"], rollup["Pss_Anon"], rollup["Anonymous"]);
    std::fflush(stdout);
}

long long Watch::CpuNs() const
{
    clockid_t clock{};
    timespec ts{};
    if (clock_getcpuclockid(pid_, &clock) == 0 && clock_gettime(clock, &ts) == 0)
        return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
    return -1;
}

void Watch::PrintCpu(double t)
{
    std::printf("cpu %.3f ns=%lld ticks=%ld\n", Ms(t), CpuNs(), StatTicks(pid_));
    std::fflush(stdout);
}

bool Watch::ChildGone()
{
    if (reaped_)
        return true;
    const pid_t r = wait4(pid_, &status_, WNOHANG, &usage_);
    if (r == pid_) {
        reaped_ = true;
        std::printf("exit %.3f status=%d maxrss_kb=%ld\n", Ms(Now()), status_, usage_.ru_maxrss);
        std::fflush(stdout);
    }
    return reaped_;
}

void Watch::EndChild()
{
    if (ChildGone())
        return;
    kill(pid_, SIGTERM);
    const double deadline = Now() + 2.0;
    while (!ChildGone() && Now() < deadline)
        usleep(5000);
    if (!ChildGone()) {
        kill(pid_, SIGKILL);
        while (!ChildGone())
            usleep(5000);
    }
}

int Watch::Run()
{
    int screenNo = 0;
    c_ = xcb_connect(nullptr, &screenNo);
    if (!c_ || xcb_connection_has_error(c_))
        Die("cannot open the display");
    const int fd = xcb_get_file_descriptor(c_);
    fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);

    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
    for (int i = 0; i < screenNo; ++i)
        xcb_screen_next(&it);
    root_ = it.data->root;

    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_damage_id);
    if (!ext || !ext->present)
        Die("the X server has no DAMAGE extension");
    damageBase_ = ext->first_event;
    std::free(xcb_damage_query_version_reply(
        c_, xcb_damage_query_version(c_, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
        nullptr));

    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_void_cookie_t ck =
        xcb_change_window_attributes_checked(c_, root_, XCB_CW_EVENT_MASK, &mask);
    if (xcb_generic_error_t* err = xcb_request_check(c_, ck)) {
        std::free(err);
        Die("cannot select SubstructureNotify on the root window");
    }

    // The child writes the time it calls execve() here; the parent reads it after the map.
    auto* shared = static_cast<double*>(
        mmap(nullptr, sizeof(double), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (shared == MAP_FAILED)
        Die("mmap failed");
    *shared = 0;
    const double tFork = Now();
    pid_ = fork();
    if (pid_ < 0)
        Die("fork failed");
    if (pid_ == 0) {
        const int out = open(o_.out, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        *shared = Now();
        execvp(o_.argv[0], o_.argv);
        std::fprintf(stderr, "xwatch: cannot run %s: %s\n", o_.argv[0], std::strerror(errno));
        _exit(127);
    }
    // Until the child has stored its time, fall back to the fork time.
    t0_ = tFork;
    std::printf("pid %d\n", pid_);
    std::fflush(stdout);

    const double giveUp = Now() + o_.timeout;
    double settleAt = -1, idleAt = -1, watchEnd = -1;
    bool settled = false, idled = false;

    for (;;) {
        if (t0_ == tFork && *shared != 0) {
            t0_ = *shared;
            std::printf("exec 0.000 mono=%.6f\n", t0_);
            std::fflush(stdout);
        }
        while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
            Event(e, Now());
            std::free(e);
        }
        if (xcb_connection_has_error(c_))
            Die("lost the X connection");

        const double now = Now();
        if (tPaint_ >= 0 && settleAt < 0) {
            settleAt = o_.settle >= 0 ? std::max(tPaint_, tMap_ + o_.settle) : tPaint_;
            if (o_.idle >= 0)
                idleAt = settleAt + o_.idle;
            if (o_.watch >= 0)
                watchEnd = tPaint_ + o_.watch;
        }
        if (settleAt >= 0 && !settled && now >= settleAt) {
            settled = true;
            if (o_.settle >= 0 && !ChildGone()) {
                PrintMem(now);
                PrintCpu(now);
            }
        }
        if (idleAt >= 0 && settled && !idled && now >= idleAt) {
            idled = true;
            if (!ChildGone())
                PrintCpu(now);
        }
        const bool phasesDone =
            settleAt >= 0 && settled && (idleAt < 0 || idled) && (watchEnd < 0 || now >= watchEnd);
        if (ChildGone() && (phasesDone || tPaint_ < 0 || watchEnd >= 0))
            break;
        if (phasesDone && o_.quit) {
            EndChild();
            break;
        }
        if (phasesDone && watchEnd < 0 && o_.idle < 0 && o_.settle < 0 && !o_.quit)
            break;
        if (tPaint_ < 0 && now > giveUp) {
            std::printf("timeout %.3f\n", Ms(now));
            std::fflush(stdout);
            EndChild();
            return 1;
        }

        // Sleep until the next X event, the next deadline, or at most 20 ms (to notice the exit).
        double next = now + 0.02;
        for (double d : {settled ? -1.0 : settleAt, idled ? -1.0 : idleAt, watchEnd})
            if (d > now && d < next)
                next = d;
        pollfd p{fd, POLLIN, 0};
        const int ms = static_cast<int>((next - now) * 1e3) + 1;
        poll(&p, 1, ms);
    }
    xcb_disconnect(c_);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    signal(SIGPIPE, SIG_IGN);
    const Options o = Parse(argc, argv);
    Watch w(o);
    return w.Run();
}
