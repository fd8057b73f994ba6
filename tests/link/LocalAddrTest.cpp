/*
 * Checks how LocalAddressFor chooses, from the machine's addresses, the one to use toward a target
 * address.
 */
#include "LocalAddr.h"

#include <gtest/gtest.h>

namespace {

// In these rows the first local address sharing the target's third octet wins. Loopback addresses
// are skipped unless the target is loopback, which then takes only a loopback address. No match
// gives an empty string.
TEST(LocalAddressFor, TakesTheFirstAddressOnTheTargetsSegmentButLoopbackOnlyForLoopback) {
    struct Row {
        const char* name;
        QString target;
        QStringList locals;
        QString expected;
    };
    const Row rows[] = {
        {"first one on the segment", "192.168.1.20", {"127.0.0.1", "10.0.1.4", "192.168.1.5"}, "10.0.1.4"},
        {"loopback passed over for a module", "192.168.0.7", {"127.0.0.1", "10.1.0.4"}, "10.1.0.4"},
        {"only loopback shares the field", "192.168.0.7", {"127.0.0.1", "10.77.5.1"}, ""},
        {"any loopback address", "192.168.0.7", {"127.0.1.1"}, ""},
        {"loopback target", "127.0.0.1", {"10.1.0.4", "127.0.0.1"}, "127.0.0.1"},
        {"loopback target without loopback", "127.0.0.1", {"10.1.0.4"}, ""},
        {"no addresses", "192.168.0.7", {}, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(LocalAddressFor(r.target, r.locals), r.expected);
    }
}

} // namespace
