#include "Mx4Model.h"
#include "Mx8Model.h"
#include "PressModel.h"

#include <QList>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace vuxsim;

namespace {

struct Case {
    const char* name;
    std::shared_ptr<DeviceModel> model;
    QByteArray request;
    qsizetype longest; // longest request of the protocol
    char alsoAvoid;    // junk without this either (the press has no checksum: its end mark makes a frame)
};

QList<Case> cases() {
    const auto specimen = std::make_shared<SteelBar>();
    return {
        {"mx4", std::make_shared<Mx4Model>(specimen), Mx4Model::request(Mx4Model::Force), 9, 0},
        {"press", std::make_shared<PressModel>(specimen), PressModel::request(PressModel::Force), 11, 0x5A},
        {"mx8", std::make_shared<Mx8Model>(specimen), Mx8Model::writeFloatRequest(170, 500), 9 + 246, 0},
    };
}

// Feeds the stream in random pieces the way the responder does, giving up a begun frame at the end as
// its quiet time would; returns the answers.
int serve(DeviceModel& m, const QByteArray& stream, QRandomGenerator& rng, qsizetype longest) {
    QByteArray buf;
    int answers = 0;
    const auto process = [&] {
        for (;;) {
            const FrameCut c = m.cut(buf);
            EXPECT_GE(c.consume, 0);
            EXPECT_LE(c.consume, buf.size());
            if (c.consume <= 0) break;
            if (c.frame && !m.answer(QByteArrayView(buf).first(c.consume), 1.0).isEmpty()) ++answers;
            buf.remove(0, c.consume);
        }
        EXPECT_LT(buf.size(), longest);
    };
    for (qsizetype at = 0; at < stream.size();) {
        const qsizetype n = std::min<qsizetype>(stream.size() - at, rng.bounded(1, 300));
        buf.append(stream.mid(at, n));
        at += n;
        process();
    }
    while (!buf.isEmpty()) {
        buf.remove(0, 1);
        process();
    }
    return answers;
}

} // namespace

TEST(Framing, JunkNeverHidesARequestNorGrowsTheBuffer) {
    for (const Case& c : cases()) {
        QRandomGenerator rng(11);
        QByteArray stream;
        int requests = 0;
        for (int i = 0; i < 3000; ++i) {
            if (rng.bounded(4) == 0) {
                stream += c.request;
                ++requests;
            } else {
                // Junk without the start byte, and half requests, which the next start byte gives up.
                for (int k = rng.bounded(1, 40); k > 0; --k) {
                    const char b = char(rng.bounded(256));
                    if (b != c.model->startByte() && b != c.alsoAvoid) stream += b;
                }
                if (rng.bounded(3) == 0) stream += c.request.left(rng.bounded(1, int(c.request.size())));
            }
        }
        EXPECT_EQ(serve(*c.model, stream, rng, c.longest), requests) << c.name;
    }
}

TEST(Framing, AnyBytesAtAll) {
    for (const Case& c : cases()) {
        QRandomGenerator rng(12);
        QByteArray stream;
        for (int i = 0; i < 200000; ++i) {
            // Mostly start bytes and small values, so frames keep almost beginning.
            const quint32 r = rng.bounded(8);
            stream += r < 3 ? c.model->startByte() : char(r < 6 ? rng.bounded(4) : rng.bounded(256));
        }
        serve(*c.model, stream, rng, c.longest);
    }
}
