/*
 * Times an import of 10,000 sites through the real import window, from encoded bytes to the filled
 * site list. The text is built and encoded once; each repetition then starts with a new folder, an
 * empty list and a new window. Preview and adding are timed separately, and counts taken after
 * each make the row fail if rows were lost.
 */
#include "ImportBench.h"

#include "BenchClock.h"
#include "ResultTable.h"
#include "Samples.h"

#include "dialogs/ImportPreviewModel.h"
#include "dialogs/ImportSitesWindow.h"
#include "sites/SiteList.h"

#include <QFile>
#include <QPushButton>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <cstdio>

namespace {
constexpr int kRows = 10000;
constexpr int kRepetitions = 5;
} // namespace

void ImportBench::run(ResultTable& table)
{
    std::fprintf(stderr, "[15] import of %d rows\n", kRows);
    QString text = QStringLiteral("名称,网址,关键字,分组\r\n");
    for (int i = 0; i < kRows; ++i)
        text +=
            QStringLiteral("单位%1,http://www%1.example.gov.cn/index.html,欢迎访问%1,县政府\r\n")
                .arg(i);
    const QByteArray bytes = QStringEncoder("GB18030").encode(text);

    Samples preview;
    Samples add;
    bool allOk = true;
    for (int r = 0; r < kRepetitions; ++r) {
        QTemporaryDir folder;
        // Creates an empty file for load() to find; the temporary object closes it at the end of
        // the statement.
        QFile(folder.filePath(QStringLiteral("web.ini"))).open(QIODevice::WriteOnly);
        SiteList sites(folder.path());
        allOk = allOk && sites.load().ok();
        ImportSitesWindow window(&sites);
        window.show();
        qint64 t0 = BenchClock::wallNs();
        window.showBytes(bytes);
        preview.add(double(BenchClock::wallNs() - t0) / 1e6);
        allOk = allOk && window.preview()->tickedCount() == kRows;
        auto* ok = window.findChild<QPushButton*>(QStringLiteral("okButton"));
        t0 = BenchClock::wallNs();
        // click() calls directly connected slots before it returns, and the count below confirms
        // that the sites were in the list by then.
        ok->click();
        add.add(double(BenchClock::wallNs() - t0) / 1e6);
        allOk = allOk && sites.siteCount() == kRows;
    }
    // The sum of two medians, which may come from different repetitions.
    const double total = preview.median() + add.median();
    table.add({QStringLiteral("15. Import of %1 rows (GB18030 file: preview, then 加入), "
                              "median of %2")
                   .arg(kRows)
                   .arg(kRepetitions),
               QStringLiteral("%1 ms").arg(total, 0, 'f', 1), QString(), QString(),
               QStringLiteral("≤ 1000 ms"), total <= 1000 && allOk});
    table.note(QStringLiteral("15: reading and previewing %1 ms, adding to the list (one write "
                              "of web.ini and sites.json) %2 ms.")
                   .arg(preview.median(), 0, 'f', 1)
                   .arg(add.median(), 0, 'f', 1));
}
