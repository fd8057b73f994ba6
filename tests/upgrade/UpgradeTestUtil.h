// Helpers the upgrade tests share: firmware files, the statuses an engine
// reported, and whether a file is still open in this process.
#pragma once

#include "UpgradeEngine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <random>
#include <vector>

namespace upgradetest {

const MacBytes LoaderMac = {0x02, 0x5A, 0x43, 0x00, 0x00, 0x01};
inline const char* const LoaderMacText = "025A43000001";
const FirmwareId LoaderId = {0x5A, 0x32, 0x00, 0x01};
inline const char* const LoaderIdText = "5A320001";

// Random image bytes, the same for the same seed.
inline QByteArray Image(int len, unsigned seed = 7) {
    std::mt19937 rng(seed);
    QByteArray b(len, '\0');
    for (char& c : b)
        c = char(rng() & 0xFF);
    return b;
}

// Writes id + image; false when the file cannot be written.
inline bool WriteFirmware(const QString& path, const QByteArray& image, const FirmwareId& id = LoaderId) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray all = QByteArray(reinterpret_cast<const char*>(id.data()), FirmwareIdLen) + image;
    return f.write(all) == all.size();
}

// How many descriptors of this process refer to path.
inline int OpenDescriptorsOf(const QString& path) {
    const QString wanted = QFileInfo(path).canonicalFilePath();
    int n = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System)) {
        if (QFileInfo(fds.filePath(fd)).symLinkTarget() == wanted)
            ++n;
    }
    return n;
}

// Every status and progress value an engine reported, in order.
struct StatusLog {
    std::vector<UpgradeStatus> Statuses;
    std::vector<int> Progress;

    void Attach(UpgradeEngine& engine) {
        QObject::connect(&engine, &UpgradeEngine::StatusChanged,
                         [this](const UpgradeStatus& s) { Statuses.push_back(s); });
        QObject::connect(&engine, &UpgradeEngine::ProgressChanged, [this](int p) { Progress.push_back(p); });
    }
    bool Saw(UpgradeStage stage) const {
        for (const UpgradeStatus& s : Statuses) {
            if (s.Stage == stage)
                return true;
        }
        return false;
    }
    UpgradeStage Last() const { return Statuses.empty() ? UpgradeStage::Idle : Statuses.back().Stage; }
    bool Settled() const {
        return !Statuses.empty() && UpgradeStatusSettles(Last()) && Last() != UpgradeStage::NotMatch;
    }
    // The percentages of the Progress statuses, in order.
    std::vector<int> Percents() const {
        std::vector<int> out;
        for (const UpgradeStatus& s : Statuses) {
            if (s.Stage == UpgradeStage::Progress)
                out.push_back(s.Percent);
        }
        return out;
    }
    void Clear() {
        Statuses.clear();
        Progress.clear();
    }
};

} // namespace upgradetest
