#pragma once
// Figures a benchmark hands to the scaling table: one "key=value" line each on standard output, read back by
// the table from the child process that printed them. Lines of any other form are left to people.

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace Rows {
inline void print(const char* key, double value) {
    std::printf("%s=%.3f\n", key, value);
    std::fflush(stdout);
}

inline std::map<QString, double> parse(const QByteArray& output) {
    std::map<QString, double> values;
    for (const QByteArray& line : output.split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals <= 0 || line.left(equals).contains(' ')) continue;
        bool ok = false;
        const double value = line.mid(equals + 1).trimmed().toDouble(&ok);
        if (ok) values[QString::fromUtf8(line.left(equals))] = value;
    }
    return values;
}

inline double median(std::vector<double> samples) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    const size_t n = samples.size();
    return n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

inline double percentile(std::vector<double> samples, double p) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, size_t(p * double(samples.size())))];
}
} // namespace Rows
