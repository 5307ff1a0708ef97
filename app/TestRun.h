#pragma once
// One test of one specimen, from the accepted input to the stored result: which specimen it is (its
// sample row as stored, the specimen number, the item and its rule), what the acquisition window
// measured (peak, yield, curve points, the name of its curve files) and when. Test management makes
// it, the acquisition window fills it, the save takes it; a test that could not be stored yet is
// kept in a recovery file in this same shape.
#include "CurvePointTable.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>

namespace results {
struct ItemRule; // app/results/Rules.h
}

// The sample row (TestMain) the specimen belongs to, as stored.
struct SampleIdentity {
    qint64 Id = 0;
    QString UnitNo, TestNo, No, JCNo, PMItemNo;
    int Age_Int = 0;
    QDate Dates;
};

// The test item of the sample row (Base_PMItem): its name and nominal dimensions.
struct ItemRow {
    QString PMItemNo, PMItemName;
    std::optional<double> Spec_Length, Spec_Width, Spec_High;
};

class TestRun {
public:
    TestRun() = default;
    TestRun(const TestRun&) = delete;
    TestRun& operator=(const TestRun&) = delete;

    // ---- The specimen ----
    SampleIdentity sample;
    int ExperimentNo = 0;
    ItemRow item;
    // How the item's results are evaluated (its row of the rule table); empty where no rule is known.
    std::shared_ptr<const results::ItemRule> rule;

    // ---- The test ----
    int testKind = 0;      // 1 = compression/flexural, 2 = tensile
    QString curveFileStem; // "yyyymmdd-<test>-<sample>-<specimen>", before the file-name rule
    double maxForce = 0;   // kN, as read
    double yieldForce = 0; // kN, 0 = none
    CurvePointTable dxMemData;

    // ---- When ----
    QDateTime started;  // the acquisition window was opened
    QDateTime ended;    // the test ended (break, F12, the window closed)
    QDateTime PlayTime; // the moment of the first save; stored with the specimen row

    // The recovery file that holds the test while it is not stored; empty when there is none.
    QString recoveryFile;

    bool tensile() const { return testKind == 2; }
    // The peak and the yield force as stored: the shown text parsed back. No yield force found or
    // chosen (or a compression test) stores none rather than 0 kN.
    double MaxDot() const;
    std::optional<double> DownYieldDot() const;
    // A new measurement: no peak, no yield force, no points.
    void clearMeasurement();
};
