// The CSV readers of batch and upgrade --batch on arbitrary content. Profiles
// a plan names are looked for in a folder that does not exist, so a plan
// never reaches outside the run.
#include "BatchPlan.h"

#include <QByteArray>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    ParseBatchPlan(bytes, QStringLiteral("/nonexistent/zconfig-fuzz"), error);
    ParseUpgradeList(bytes, error);
    return 0;
}
