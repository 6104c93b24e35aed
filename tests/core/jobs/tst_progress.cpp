// The estimate of the time left, the whole batch's figure, and the texts beside the bar.
#include "core/jobs/progress.h"

#include <QPointF>
#include <QTest>

#include <cmath>

using Opt = std::optional<double>;
Q_DECLARE_METATYPE(Opt)
Q_DECLARE_METATYPE(QList<BatchItem>)

namespace {

// A job's pace over time: legs of (seconds, percent done per second), the last until the end.
struct Schedule
{
    QList<QPointF> legs;

    // The leg under way at `at`.
    qsizetype legAt(double at) const
    {
        double start = 0;
        for (qsizetype i = 0; i + 1 < legs.size(); ++i) {
            start += legs.at(i).x();
            if (at < start)
                return i;
        }
        return legs.size() - 1;
    }
    double startOf(qsizetype leg) const
    {
        double start = 0;
        for (qsizetype i = 0; i < leg; ++i)
            start += legs.at(i).x();
        return start;
    }
    double doneAt(double at) const
    {
        double done = 0;
        for (qsizetype i = 0; i < legs.size(); ++i) {
            const double start = startOf(i);
            const double length = i + 1 < legs.size() ? legs.at(i).x() : at;
            done += std::clamp(at - start, 0.0, length) * legs.at(i).y() / 100;
        }
        return std::min(done, 1.0);
    }
    // The time left if the pace of the moment held to the end: all that any estimate can know.
    double leftAtPaceOf(double at) const
    {
        return (1 - doneAt(at)) / (legs.at(legAt(at)).y() / 100);
    }
};

BatchItem batchItem(BatchItem::State state,
                    Opt length,
                    double elapsed = 0,
                    Opt fraction = {},
                    Opt remaining = {},
                    Opt pace = {})
{
    BatchItem item;
    item.state = state;
    item.length = length;
    item.elapsed = elapsed;
    item.fraction = fraction;
    item.remaining = remaining;
    item.pace = pace;
    return item;
}

} // namespace

class TestProgress : public QObject
{
    Q_OBJECT
private slots:
    void texts();
    void estimateFollowsASlowStart();
    void estimateIsSteadyUnderJitteryLines();
    void estimateWaitsForASettledPace_data();
    void estimateWaitsForASettledPace();
    void wholeBatch_data();
    void wholeBatch();
};

void TestProgress::texts()
{
    QCOMPARE(progressText(1, 1, 0.37, 42), QStringLiteral("37 % · 0:42 left"));
    QCOMPARE(progressText(3, 12, {}, {}), QStringLiteral("file 3 of 12"));
    QCOMPARE(progressText(3, 12, 0.379, 41.6), QStringLiteral("file 3 of 12 · 37 % · 0:42 left"));
    QCOMPARE(progressText(2, 5, {}, 3724.5), QStringLiteral("file 2 of 5 · 1:02:05 left"));
    QCOMPARE(progressText(1, 1, 0.999, 0.2), QStringLiteral("99 % · 0:01 left"));
    // The time left goes to the nearest second: rounding up would add half a second on average,
    // a large share of the last few.
    QCOMPARE(progressText(1, 1, 0.9, 3.4), QStringLiteral("90 % · 0:03 left"));
    QCOMPARE(progressText(1, 1, 0.9, 59.5), QStringLiteral("90 % · 1:00 left"));
    QCOMPARE(progressText(1, 1, {}, {}), QString());

    QCOMPARE(clockText(0), QStringLiteral("0:00"));
    QCOMPARE(clockText(59.01), QStringLiteral("1:00"));
    QCOMPARE(clockText(600), QStringLiteral("10:00"));
    QCOMPARE(clockText(std::nan("")), QStringLiteral("0:00"));

    QCOMPARE(outcomeText(12, 1), QStringLiteral("12 files done, 1 failed"));
    QCOMPARE(outcomeText(1, 0), QStringLiteral("1 file done"));
    QCOMPARE(outcomeText(0, 3), QStringLiteral("0 files done, 3 failed"));
    // The finished files' sizes; none when nothing was made.
    QCOMPARE(outcomeText(12, 0, 0, 1'234'000'000, 410'200'000),
             QStringLiteral("12 files done · 1.2 GB → 410 MB"));
    QCOMPARE(outcomeText(10, 1, 2, 30'500'000, 14'200'000),
             QStringLiteral("10 done, 2 skipped, 1 failed · 30.5 MB → 14.2 MB"));
    QCOMPARE(outcomeText(0, 3, 0, 0, 0), QStringLiteral("0 files done, 3 failed"));
    QCOMPARE(outcomeText(3, 0, 0, 9'000'000, 3'000'000, 1),
             QStringLiteral("3 files done, 1 stopped · 9.0 MB → 3.0 MB"));

    QCOMPARE(sizesLine(QStringLiteral("IMG_0001_compressed.mp4"), 30'512'000, 14'190'000),
             QStringLiteral("     → IMG_0001_compressed.mp4 · 30.5 MB → 14.2 MB  (−53 %)"));
    QCOMPARE(sizesLine(QStringLiteral("a.wav"), 1'000'000, 10'600'000),
             QStringLiteral("     → a.wav · 1.0 MB → 10.6 MB  (+960 %)"));
    QCOMPARE(sizesLine(QStringLiteral("a.mkv"), 5'000'000, 5'001'000),
             QStringLiteral("     → a.mkv · 5.0 MB → 5.0 MB  (±0 %)"));
    QCOMPARE(sizesLine(QStringLiteral("a.mkv"), 0, 500),
             QStringLiteral("     → a.mkv · 0 bytes → 500 bytes"));
}

// The first seconds of an encode are slow (probing, the encoder's look-ahead); the estimate
// soon follows the speed of the work that remains.
void TestProgress::estimateFollowsASlowStart()
{
    EtaEstimator eta;
    QVERIFY(!eta.remaining(1));
    // 4 s at a quarter of the later speed, then 1 % a second for the rest.
    double done = 0;
    double elapsed = 0;
    while (done < 0.75) {
        elapsed += 0.5;
        done += elapsed <= 4 ? 0.00125 : 0.005;
        eta.add(done, elapsed);
    }
    const double truth = (1 - done) / 0.01;
    QVERIFY2(std::abs(*eta.remaining(elapsed) - truth) < 0.05 * truth,
             qPrintable(QString::number(*eta.remaining(elapsed))));
    // Between readings it counts down.
    QCOMPARE(*eta.remaining(elapsed + 2), *eta.remaining(elapsed) - 2);
}

// Progress lines that come in uneven steps (a slow scene, then a fast one) move the estimate by
// little from one reading to the next.
void TestProgress::estimateIsSteadyUnderJitteryLines()
{
    EtaEstimator eta;
    double done = 0;
    double elapsed = 0;
    Opt previous;
    double largestStep = 0;
    for (int i = 0; i < 120; ++i) {
        elapsed += 0.5;
        done += (i % 4 < 2) ? 0.001 : 0.007; // 0.2 %/s and 1.4 %/s by turns; 0.8 %/s overall
        eta.add(done, elapsed);
        const Opt now = eta.remaining(elapsed);
        // The first seconds say little about the speed; from then on the estimate holds steady.
        if (previous && now && elapsed > 10)
            largestStep = std::max(largestStep, std::abs(*now - (*previous - 0.5)));
        previous = now;
    }
    QVERIFY2(largestStep < 1.0, qPrintable(QString::number(largestStep)));
    const double truth = (1 - done) / 0.008;
    QVERIFY2(std::abs(*previous - truth) < 0.1 * truth, qPrintable(QString::number(*previous)));
}

// Readings twice a second from schedules of paces: nothing is told while the pace still
// climbs, and once told the estimate is within 25 % of the time left at the pace of the moment,
// but for the seconds in which a sudden change of pace is seen. After a change it is told again
// once the new pace has settled.
void TestProgress::estimateWaitsForASettledPace_data()
{
    QTest::addColumn<Schedule>("schedule");
    QTest::addColumn<double>("quietUntil"); // no estimate before then

    QTest::newRow("steady from the start") << Schedule{{{0, 1.0}}} << 2.0;
    // x264 at its start: nothing out while its look-ahead fills, then a slow climb.
    QTest::newRow("slow start") << Schedule{{{2, 0.0}, {3, 0.3}, {0, 1.2}}} << 5.0;
    // The sound runs ahead while the encoder's look-ahead fills, then waits for the picture.
    QTest::newRow("a burst, then a stall")
        << Schedule{{{1, 0.0}, {1, 3.0}, {2, 0.1}, {0, 1.0}}} << 4.0;
    QTest::newRow("speeds up") << Schedule{{{40, 1.0}, {0, 2.0}}} << 2.0;
    QTest::newRow("slows down") << Schedule{{{20, 2.0}, {0, 1.0}}} << 2.0;
    QTest::newRow("slow start, then slows down")
        << Schedule{{{2, 0.0}, {20, 2.0}, {0, 0.5}}} << 2.0;
}

void TestProgress::estimateWaitsForASettledPace()
{
    QFETCH(Schedule, schedule);
    QFETCH(double, quietUntil);
    // A change of pace is seen within this long; the pace after it settles within that long.
    const double reaction = EtaEstimator::QUICK_WINDOW_S;
    const double settling = EtaEstimator::RATE_WINDOW_S + EtaEstimator::STEADY_S + 1;
    EtaEstimator eta;
    int told = 0;
    for (double at = 0.5; schedule.doneAt(at) < 0.99; at += 0.5) {
        eta.add(schedule.doneAt(at), at);
        const Opt left = eta.remaining(at);
        const qsizetype leg = schedule.legAt(at);
        const double since = at - schedule.startOf(leg);
        const QString where = QStringLiteral("at %1 s: %2").arg(at).arg(left ? *left : -1);
        if (at < quietUntil)
            QVERIFY2(!left, qPrintable(where));
        if (left && (leg == 0 || since >= reaction)) {
            const double truth = schedule.leftAtPaceOf(at);
            QVERIFY2(std::abs(*left - truth) <= 0.25 * truth,
                     qPrintable(where + QStringLiteral(", truth %1").arg(truth)));
        }
        if (since >= settling && schedule.legs.at(leg).y() > 0)
            QVERIFY2(left, qPrintable(where));
        told += left.has_value();
        // The settled pace is the one the estimate goes by.
        QCOMPARE(eta.pace().has_value(), left.has_value());
    }
    QVERIFY(told > 0);
}

// The whole batch's share done and time left from the state of its sources (lengths of media
// in seconds; paces as a share of a job's work a second; a job's time beyond its work is
// learnt from the jobs that have ended, else from the one running).
void TestProgress::wholeBatch_data()
{
    using State = BatchItem::State;
    QTest::addColumn<QList<BatchItem>>("items");
    QTest::addColumn<int>("parallel");
    QTest::addColumn<Opt>("fraction"); // nothing: no whole-batch figure
    QTest::addColumn<Opt>("remaining");

    // 10 s of media a second at 1 s a second; 11 s for a job whose work takes 10: 1 s beside.
    QTest::newRow("first file under way")
        << QList<BatchItem>{batchItem(State::Running, 10, 6, 0.5, 5, 0.1),
                            batchItem(State::Waiting, 20),
                            batchItem(State::Waiting, 30)}
        << 1 << Opt(5.0 / 60) << Opt(5 + (1 + 20) + (1 + 30));
    QTest::newRow("pace not settled yet")
        << QList<BatchItem>{batchItem(State::Running, 10, 2, 0.1), batchItem(State::Waiting, 20)}
        << 1 << Opt(1.0 / 30) << Opt();
    // The ended job took 3 s beside its work; the running one now goes at 1 s a second.
    QTest::newRow("ended jobs teach the time beside the work")
        << QList<BatchItem>{batchItem(State::Ended, 10, 13, {}, {}, 0.1),
                            batchItem(State::Running, 20, 6, 0.25, 15, 0.05),
                            batchItem(State::Waiting, 30)}
        << 1 << Opt(15.0 / 60) << Opt(15 + 3 + 30);
    // The ended job's work ended 2 s before the job did (its output read back and moved): the
    // running one's own time left ends with its work, and those 2 s come after it.
    QTest::newRow("the tail after the work")
        << QList<BatchItem>{[] {
                                BatchItem ended = batchItem(State::Ended, 10, 13, {}, {}, 0.1);
                                ended.progressedAt = 11;
                                return ended;
                            }(),
                            batchItem(State::Running, 20, 6, 0.25, 15, 0.05),
                            batchItem(State::Waiting, 30)}
        << 1 << Opt(15.0 / 60) << Opt(15 + 2 + 3 + 30);
    // The new job's own pace is not known yet: the ended one's counts, from the new job's start.
    QTest::newRow("a job before its pace settles")
        << QList<BatchItem>{batchItem(State::Ended, 10, 12, {}, {}, 0.1),
                            batchItem(State::Running, 20, 1, 0.05),
                            batchItem(State::Waiting, 30)}
        << 1 << Opt(11.0 / 60) << Opt((2 + 20 - 1) + (2 + 30));
    // ... and a job that runs longer than that still has its work to do.
    QTest::newRow("a job that runs long")
        << QList<BatchItem>{batchItem(State::Ended, 10, 12, {}, {}, 0.1),
                            batchItem(State::Running, 20, 30, 0.5),
                            batchItem(State::Waiting, 30)}
        << 1 << Opt(20.0 / 60) << Opt(10 + (2 + 30));
    // A skipped source takes no time; a failed one is over and teaches nothing without a pace.
    QTest::newRow("skipped and failed")
        << QList<BatchItem>{batchItem(State::Ended, 0),
                            batchItem(State::Ended, 10, 2),
                            batchItem(State::Running, 20, 12, 0.5, 10, 0.05),
                            batchItem(State::Waiting, 0),
                            batchItem(State::Waiting, 10)}
        << 1 << Opt(20.0 / 40) << Opt(10 + (2 + 10));
    QTest::newRow("an unknown length still to do")
        << QList<BatchItem>{batchItem(State::Running, 10, 6, 0.5, 5, 0.1),
                            batchItem(State::Waiting, {})}
        << 1 << Opt() << Opt();
    QTest::newRow("an unknown length done")
        << QList<BatchItem>{batchItem(State::Ended, {}, 4),
                            batchItem(State::Running, 10, 6, 0.5, 5, 0.1),
                            batchItem(State::Waiting, 10)}
        << 1 << Opt(0.5 / 2) << Opt(5 + 11);
    QTest::newRow("a job on a source thought done")
        << QList<BatchItem>{batchItem(State::Running, 0, 6, 0.5, 5, 0.1),
                            batchItem(State::Waiting, 10)}
        << 1 << Opt() << Opt();
    // Two at once: the waiting sources take the place that frees first.
    QTest::newRow("side by side") << QList<BatchItem>{batchItem(State::Running, 10, 5, 0.5, 5, 0.1),
                                                      batchItem(State::Running, 10, 1),
                                                      batchItem(State::Waiting, 10),
                                                      batchItem(State::Waiting, 10)}
                                  << 2 << Opt(5.0 / 40) << Opt(10 + 10);
    QTest::newRow("side by side, one running")
        << QList<BatchItem>{batchItem(State::Ended, 10, 10, {}, {}, 0.1),
                            batchItem(State::Running, 10, 5, 0.5, 5, 0.1),
                            batchItem(State::Waiting, 20)}
        << 2 << Opt(15.0 / 40) << Opt(20.0);
    // A job that tells its time left but no pace (a size limit's passes): all its time is work.
    QTest::newRow("no pace told") << QList<BatchItem>{batchItem(State::Running, 20, 10, 0.5, 10),
                                                      batchItem(State::Waiting, 30)}
                                  << 1 << Opt(10.0 / 50) << Opt(10 + 30);
    QTest::newRow("no pace told, after an ended job")
        << QList<BatchItem>{batchItem(State::Ended, 20, 40),
                            batchItem(State::Running, 20, 1, 0.05),
                            batchItem(State::Waiting, 30)}
        << 1 << Opt(21.0 / 70) << Opt(39 + 60);
}

void TestProgress::wholeBatch()
{
    QFETCH(QList<BatchItem>, items);
    QFETCH(int, parallel);
    QFETCH(Opt, fraction);
    QFETCH(Opt, remaining);
    const std::optional<BatchFigure> figure = batchFigure(items, parallel);
    QCOMPARE(figure.has_value(), fraction.has_value());
    if (!figure)
        return;
    QVERIFY2(qFuzzyCompare(figure->fraction, *fraction),
             qPrintable(QString::number(figure->fraction)));
    QCOMPARE(figure->remaining.has_value(), remaining.has_value());
    if (remaining)
        QVERIFY2(qFuzzyCompare(*figure->remaining, *remaining),
                 qPrintable(QString::number(*figure->remaining)));
}

QTEST_GUILESS_MAIN(TestProgress)
#include "tst_progress.moc"
