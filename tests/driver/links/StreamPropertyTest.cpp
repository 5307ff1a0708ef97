// Whatever the chunking, the same values in the same order: for each controller a conversation of the
// driver with vuxsim's model, its answers delivered whole, then again cut into random pieces (1 to n
// bytes, seeded) with pauses shorter than an answer's line time and noise between the answers.
#include "SplitConversation.h"
#include "core/DriverHost.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

class SplitStream : public ::testing::TestWithParam<int> {};

TEST_P(SplitStream, AnySplitWithNoiseGivesTheSameValuesInTheSameOrder) {
    const int devType = GetParam();
    constexpr int kExchanges = 48; // the MX8's eleven start-up reads and then its polling
    for (const bool readAll : {false, true}) {
        if (readAll && devType != 1) continue;
        SCOPED_TRACE(readAll ? "read-all" : "per channel");
        const std::vector<convo::Snapshot> whole =
            convo::Run(devType, kExchanges, [](int, const QByteArray&) { return convo::Delivery{}; }, readAll);
        ASSERT_EQ(int(whole.size()), kExchanges);
        // The values moved: the conversation is worth comparing.
        QList<float> loads;
        for (const convo::Snapshot& w : whole)
            if (!loads.contains(w.load)) loads << w.load;
        EXPECT_GT(loads.size(), 5);
        for (quint32 seed = 1; seed <= 25; ++seed) {
            SCOPED_TRACE(seed);
            QRandomGenerator rng(seed);
            const char start = convo::startByte(devType);
            const std::vector<convo::Snapshot> split = convo::Run(
                devType, kExchanges,
                [&](int, const QByteArray& answer) {
                    convo::Delivery d;
                    for (int n = int(rng.bounded(0, 6)); n > 0; --n) {
                        char c;
                        do c = char(rng.bounded(256)); while (c == start);
                        d.noise.append(c);
                    }
                    const int most = int(rng.bounded(1, int(answer.size()) + 1));
                    const double lineMs = vux::LineMs(answer.size(), 9600);
                    for (qsizetype left = answer.size(); left > 0;) {
                        const int n = int(qMin<qsizetype>(left, rng.bounded(1, most + 1)));
                        d.pieces << n;
                        d.pausesMs << int(rng.bounded(0, qMax(1, int(lineMs))));
                        left -= n;
                    }
                    return d;
                },
                readAll);
            ASSERT_EQ(split.size(), whole.size());
            for (size_t k = 0; k < whole.size(); ++k)
                ASSERT_TRUE(split[k] == whole[k]) << "answer " << k << ": load " << split[k].load << " against "
                                                  << whole[k].load << ", PollCmd " << split[k].pollCmd << " against "
                                                  << whole[k].pollCmd;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Controllers, SplitStream, ::testing::Values(1, 2, 3), [](const auto& i) {
    return std::string(i.param == 1 ? "Mx4" : i.param == 2 ? "Press" : "Mx8");
});

} // namespace
