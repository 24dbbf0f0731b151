#include "bench/figures.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace bench {

std::vector<std::size_t> parseSizes(const std::string& text) {
    std::vector<std::size_t> sizes;
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        sizes.push_back(std::stoul(item));
    }
    return sizes;
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::vector<double> WindowSeries::values(const std::function<double(const WindowRun&)>& of) const {
    std::vector<double> out;
    for (const WindowRun& run : runs) {
        out.push_back(of(run));
    }
    return out;
}

std::vector<double> WindowSeries::walls() const {
    return values([](const WindowRun& run) { return run.account.wall; });
}

std::string medianAndSpread(const std::vector<double>& values) {
    if (values.empty()) {
        return "-";
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.4f s (%.4f-%.4f)", median(values),
                  *std::min_element(values.begin(), values.end()),
                  *std::max_element(values.begin(), values.end()));
    return text;
}

void printRatios(const SizeReport& report, const std::string& peer) {
    const double xcb = median(report.xcb.walls());
    const double offscreen = median(report.offscreen.walls());
    const double theirs = median(report.peer);
    std::printf("%s\n", report.label.c_str());
    std::printf("  window, xcb, fresh process:  %-30s ratio to %s %.2f\n",
                medianAndSpread(report.xcb.walls()).c_str(), peer.c_str(), xcb / theirs);
    std::printf("  window, offscreen, in process: %-28s ratio to %s %.2f\n",
                medianAndSpread(report.offscreen.walls()).c_str(), peer.c_str(), offscreen / theirs);
    std::printf("  %-28s %s\n", (peer + ":").c_str(), medianAndSpread(report.peer).c_str());
}

void printWhereTimeGoes(const std::vector<SizeReport>& reports, const std::vector<Column>& columns) {
    std::printf(
        "where the window's time goes: medians over the runs, in ms on the window's thread,\n"
        "each part without the parts inside it (an X wait inside the drawing counts as X wait)\n");
    std::printf("%-9s %-9s %9s", "size", "platform", "wall");
    for (const Column& c : columns) {
        std::printf(" %9s", c.name.c_str());
    }
    std::printf(" | %8s %8s %8s | %6s %6s %7s\n", "CPU", "off CPU", "X server", "draws", "pumps", "X waits");
    for (const SizeReport& report : reports) {
        for (int kind = 0; kind < 2; ++kind) {
            const WindowSeries& series = kind == 0 ? report.xcb : report.offscreen;
            const auto of = [&](const std::function<double(const JobAccount&)>& f) {
                return median(series.values([&](const WindowRun& run) { return f(run.account); }));
            };
            std::printf("%-9s %-9s %9.1f", kind == 0 ? report.label.c_str() : "",
                        kind == 0 ? "xcb" : "offscreen",
                        of([](const JobAccount& a) { return a.wall; }) * 1e3);
            for (const Column& c : columns) {
                std::printf(" %9.1f", of(c.seconds) * 1e3);
            }
            const double cpu = of([](const JobAccount& a) { return a.cpuUser + a.cpuSystem; });
            const double offCpu = of([](const JobAccount& a) { return a.wall - a.cpuUser - a.cpuSystem; });
            std::string server = "-";
            if (kind == 0 && !series.runs.empty() && series.runs.front().serverSeconds) {
                char text[32];
                std::snprintf(
                    text, sizeof text, "%.1f",
                    median(series.values([](const WindowRun& r) { return r.serverSeconds.value_or(0); })) *
                        1e3);
                server = text;
            }
            std::printf(" | %8.1f %8.1f %8s | %6.0f %6.0f %7.0f\n", cpu * 1e3, offCpu * 1e3, server.c_str(),
                        of([](const JobAccount& a) { return double(a.callsOf(Part::Draw)); }),
                        of([](const JobAccount& a) { return double(a.callsOf(Part::Pump)); }),
                        of([](const JobAccount& a) { return double(a.callsOf(Part::XWait)); }));
        }
    }
}

void printMemory(const std::vector<SizeReport>& reports) {
    std::printf("peak resident memory of the fresh process (VmHWM; median)\n");
    double first = -1;
    for (const SizeReport& report : reports) {
        const double before =
            median(report.xcb.values([](const WindowRun& r) { return double(r.peakBeforeKiB); }));
        const double after =
            median(report.xcb.values([](const WindowRun& r) { return double(r.peakAfterKiB); }));
        if (first < 0) {
            first = after;
        }
        std::printf(
            "  %-9s %.1f MiB after the job (%.1f MiB with the window loaded, before it); %+.1f MiB against "
            "the first size\n",
            report.label.c_str(), after / 1024, before / 1024, (after - first) / 1024);
    }
}

}  // namespace bench
