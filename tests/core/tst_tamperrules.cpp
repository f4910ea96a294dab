/*
 * Checks how two versions of a page are judged, as unchanged, harmlessly changed or tampered with,
 * and also tests the pieces behind that judgement by themselves: ignore rules, the search for
 * suspicious changes, the word list, the search engine views, the kept analysis and the line diff.
 * Where a check has a table, a slot ending in _data fills it and QtTest runs the slot of the same
 * name once per row. Pages come from fixture files set against a baseline page, or from a
 * generator that builds the same page again for the same pass number. Tests that need fetching get
 * their pages from a loopback server. The word list belongs to the whole process, so the test that
 * adds a word also drops it again before it ends.
 */
#include "change/IgnoredLines.h"
#include "change/InjectionWords.h"
#include "change/PageAnalysisCache.h"
#include "change/PageLines.h"
#include "change/PageSelector.h"
#include "change/SearchEngineViews.h"
#include "change/SuspiciousChangeFinder.h"
#include "change/TamperEvidence.h"
#include "change/TamperSettings.h"
#include "change/TamperVerdictRules.h"
#include "fetch/Page.h"
#include "fetch/PageFetcher.h"
#include "support/HttpFixture.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using Kind = SuspiciousChange::Kind;
using Sensitivity = TamperSettings::Sensitivity;

namespace {

// The address the compared pages are taken to have. The injected links and forms point to other
// hosts such as bet.example.net, which is what makes them external, while the site's own
// advertisements come from img.example.com.
const QUrl kSite(u"http://www.example.com/"_s);
// Used both for pages built in memory and as the Content-Type header of served ones, so the
// Chinese text is decoded in the same way on both paths.
const QByteArray kUtf8("text/html; charset=utf-8");

// Reads one test page by its base name. DUVIDAR_TAMPER_DATA has to be a string literal from the
// build, because it is joined with "/" by literal concatenation.
QByteArray fixture(const QString& name)
{
    QFile file(QStringLiteral(DUVIDAR_TAMPER_DATA "/") + name + u".html"_s);
    // QVERIFY returns without a value, so it can't be used in a function that returns one. qFatal
    // ends the whole run instead, since no result is worth having without the fixtures.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

Page page(const QByteArray& bytes)
{
    return Page::fromBody(bytes, kUtf8);
}

// Fields other than these two keep their defaults, so the search engine views are not set here.
TamperSettings settings(Sensitivity sensitivity, const QList<IgnoreRule>& rules = {})
{
    TamperSettings s;
    s.sensitivity = sensitivity;
    s.ignoreRules = rules;
    return s;
}

// A live news page at pass `pass`: the time, a visitor counter and a CSRF token
// change at every pass, the advertisement rotates among the site's own, and a
// new article comes every fourth pass. `injection` goes before </body>.
QByteArray livePage(int pass, const QByteArray& injection = QByteArray())
{
    QByteArray page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
                      "<title>示例新闻网</title></head><body>\n";
    // The clock is the one part the tests ignore by rule, as #clock. Pass 3 gives 08:03:21, and
    // searchEngineViews_data replaces just that "08:03". Both numbers start over after 60 passes,
    // so pass 60 shows 08:00:00 again, as pass 0 did.
    page +=
        "<div id=\"clock\">北京时间 08:" + QByteArray::number(pass % 60).rightJustified(2, '0') +
        ":" + QByteArray::number((pass * 7) % 60).rightJustified(2, '0') + "</div>\n";
    // The counter grows by 13 at each pass and never repeats, so two different passes always
    // differ in bytes, even when clock and advertisement happen to be the same.
    page += "<p>访问量：" + QByteArray::number(100000 + pass * 13) + "</p>\n";
    // The cast makes the product 64 bits wide. In 32 bits it would wrap around from pass 2 on.
    // Pass 0 gives the token "0", pass 1 gives "9e3779b1".
    page += "<form action=\"/login\"><input type=\"hidden\" name=\"csrf\" value=\"" +
            QByteArray::number(quint64(pass) * 2654435761u, 16) + "\"></form>\n";
    page += "<div class=\"ad\"><a href=\"/ad/" + QByteArray::number(pass % 3) +
            "\"><img src=\"http://img.example.com/ad/" + QByteArray::number(pass % 3) +
            ".png\"></a></div>\n<ul>\n";
    // Newest article first, so a new one is inserted at the top of the list and the older lines
    // stay as they were. Passes 0 to 3 list article 0 alone, pass 4 lists 1 and 0, and pass 100
    // lists 25 down to 0.
    for (int article = pass / 4; article >= 0; --article) {
        page += "<li><a href=\"/news/" + QByteArray::number(article) + ".html\">新闻 " +
                QByteArray::number(article) + "</a></li>\n";
    }
    // The injection gets a line of its own. Without one an empty line stays there, so a page with
    // an injection differs from a quiet one of the same pass in that place only.
    page += "</ul>\n" + injection + "\n</body></html>\n";
    return page;
}

} // namespace

// QtTest calls the private slots in the order of their declaration. A new check with a table needs
// two slots, and the columns named in the _data slot must match the QFETCH names and types in the
// other.
class TestTamperRules : public QObject
{
    Q_OBJECT

private slots:
    void settingsJson_data()
    {
        QTest::addColumn<TamperSettings>("settings");
        QTest::newRow("default") << TamperSettings();
        // Every setting that is to be covered by the round trip needs a value here that differs
        // from its default. A setting left at its default would compare equal even if toJson
        // dropped it. The three rules are a plain text, an expression without case and a page
        // part.
        TamperSettings full;
        full.ignoreRules = {IgnoreRule::lines(u"访问量"_s),
                            IgnoreRule::lines(u"/\\d+:\\d+/"_s, true),
                            IgnoreRule::part(u"div#clock .time"_s)};
        full.sensitivity = Sensitivity::SuspiciousOnly;
        full.searchEngineViews = true;
        QTest::newRow("everything set") << full;
    }

    // Through JSON text and back, as the per-site settings file keeps them.
    void settingsJson()
    {
        QFETCH(TamperSettings, settings);
        const QByteArray text = QJsonDocument(settings.toJson()).toJson();
        // The result is compared with the operator== of TamperSettings, so a field which that
        // operator leaves out is not covered by this check.
        QCOMPARE(TamperSettings::fromJson(QJsonDocument::fromJson(text).object()), settings);
        // An empty object, as a site without saved settings would give, has to read as the
        // defaults.
        QVERIFY(TamperSettings::fromJson({}).isDefault());
    }

    // An empty "ignored" column means that the sample must come through byte for byte. This holds
    // for selectors that are refused and also for valid ones that pick nothing.
    void selectors_data()
    {
        QTest::addColumn<QString>("selector");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("ignored"); // the parts' text left out of the sample page
        QTest::newRow("tag") << u"aside"_s << true << u"侧栏"_s;
        QTest::newRow("id") << u"#clock"_s << true << u"08:00"_s;
        QTest::newRow("class") << u".count"_s << true << u"1234"_s;
        QTest::newRow("attribute") << u"[data-token]"_s << true << u"abc"_s;
        QTest::newRow("attribute value") << u"input[name=csrf]"_s << true << u"csrfvalue"_s;
        QTest::newRow("quoted value") << u"[name=\"csrf\"]"_s << true << u"csrfvalue"_s;
        QTest::newRow("descendant") << u"#top .count"_s << true << u"1234"_s;
        // Valid, but it picks nothing: the element with class count stands inside #top and not
        // inside the aside. It shows that the ancestor part of a selector is really tested.
        QTest::newRow("descendant not matching") << u"aside .count"_s << true << QString();
        // From here on the selectors are refused: a combinator other than the space, an id without
        // a name, and an attribute bracket that is not closed.
        QTest::newRow("child combinator") << u"div > span"_s << false << QString();
        QTest::newRow("empty id") << u"#"_s << false << QString();
        QTest::newRow("open bracket") << u"[data"_s << false << QString();
    }

    // Each part a selector picks is cut out of the comparison, and only it.
    void selectors()
    {
        QFETCH(QString, selector);
        QFETCH(bool, valid);
        QFETCH(QString, ignored);
        // The parser and the check of a rule have to agree, so that a selector is not accepted by
        // one and refused by the other.
        QCOMPARE(PageSelector::parse(selector).has_value(), valid);
        QCOMPARE(IgnoreRule::part(selector).validate().ok(), valid);
        // The whole sample is a single line. If a part rule dropped the full line, the text 访问
        // would vanish too, and the last check below would fail.
        const QByteArray sample =
            u"<html><body><div id=\"top\"><span id=\"clock\">08:00</span> 访问 <span "
            "class=\"count x\">1234</span></div><p data-token=\"1\">abc</p>"
            "<input name=\"csrf\" value=\"csrfvalue\"><aside>侧栏</aside></body></html>"_s.toUtf8();
        // Refused selectors are applied as well. Such a rule must leave the page alone and not cut
        // anything out of it.
        const IgnoredLines lines =
            IgnoredLines::apply(PageLines(sample), {IgnoreRule::part(selector)});
        const QString compared = QString::fromUtf8(lines.compared());
        if (ignored.isEmpty()) {
            QCOMPARE(compared, QString::fromUtf8(sample));
        } else {
            // For the input element the text looked for is the value of an attribute, so the tag
            // itself has to go, not just text between tags.
            QVERIFY2(!compared.contains(ignored), qPrintable(compared));
            QVERIFY(compared.contains(u"访问"_s)); // the rest of the line still counts
        }
    }

    void ignoreRules_data()
    {
        // "used" lists the rules, by index in ascending order, that ignore a line of the page
        // after the change. It doesn't depend on whether that line changed: a rule that fits an
        // unchanged line is listed too, as the second row shows.
        QTest::addColumn<QList<IgnoreRule>>("rules");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<QList<int>>("used");
        const QByteArray page = "<p>新闻</p>\n<p>访问量：100</p>\n<p>Updated 08:00</p>\n";
        QTest::newRow("text") << QList<IgnoreRule>{IgnoreRule::lines(u"访问量"_s)} << page
                              << QByteArray(page).replace("100", "101") << false << QList<int>{0};
        QTest::newRow("text, other line changed")
            << QList<IgnoreRule>{IgnoreRule::lines(u"访问量"_s)} << page
            << QByteArray(page).replace("新闻", "新闻2") << true << QList<int>{0};
        // The rule says "updated" and the page "Updated", so nothing is ignored and the new time
        // counts as a change. The next row has the same rule without case, and the change is gone.
        QTest::newRow("text is case-sensitive")
            << QList<IgnoreRule>{IgnoreRule::lines(u"updated"_s)} << page
            << QByteArray(page).replace("08:00", "08:05") << true << QList<int>{};
        QTest::newRow("text, case-insensitive")
            << QList<IgnoreRule>{IgnoreRule::lines(u"updated"_s, true)} << page
            << QByteArray(page).replace("08:00", "08:05") << false << QList<int>{0};
        QTest::newRow("regex") << QList<IgnoreRule>{IgnoreRule::lines(u"/^<p>Up.*\\d\\d:\\d\\d/"_s)}
                               << page << QByteArray(page).replace("08:00", "08:05") << false
                               << QList<int>{0};
        QTest::newRow("regex, case-insensitive")
            << QList<IgnoreRule>{IgnoreRule::lines(u"/updated \\d+/"_s, true)} << page
            << QByteArray(page).replace("08:00", "09:00") << false << QList<int>{0};
        // "/(/" doesn't compile as an expression. It has to behave as a rule that fits no line,
        // neither ignoring the whole page nor being read as plain text.
        QTest::newRow("broken regex ignores nothing")
            << QList<IgnoreRule>{IgnoreRule::lines(u"/(/"_s)} << page
            << QByteArray(page).replace("08:00", "09:00") << true << QList<int>{};
        QTest::newRow("second rule")
            << QList<IgnoreRule>{IgnoreRule::lines(u"没有"_s), IgnoreRule::lines(u"Updated"_s)}
            << page << QByteArray(page).replace("08:00", "09:00") << false << QList<int>{1};
        // Several line rules are tried as one expression first: each must
        // still ignore what it ignores alone, and the first that fits names the line.
        const QList<IgnoreRule> many{IgnoreRule::lines(u"没有"_s), IgnoreRule::lines(u"/a|b(/"_s),
                                     IgnoreRule::lines(u"/(\\d)\\1:00/"_s),
                                     IgnoreRule::lines(u"UPDATED"_s, true),
                                     IgnoreRule::lines(u"访问量"_s)};
        // In the new page "88:00" fits rule 2, where \1 repeats the first 8. Rule 3 would fit as
        // well but comes later, so it is not listed. In the old page "08:00" fits rule 3 only,
        // which shows that the old page's lines don't add to the list. \1 must still mean the
        // rule's own group when the rules are joined, and rule 1, which is broken, must not spoil
        // the others.
        QTest::newRow("many rules, back reference")
            << many << page << QByteArray(page).replace("08:00", "88:00").replace("100", "1")
            << false << QList<int>{2, 4};
        // "07:00" has no doubled digit before the colon, so rule 2 fails and the line falls to
        // rule 3. Rule 4 is listed for the counter line, which did not change.
        QTest::newRow("many rules, case-insensitive text")
            << many << page << QByteArray(page).replace("08:00", "07:00") << false
            << QList<int>{3, 4};
        QTest::newRow("many rules, none fits the change")
            << many << page << QByteArray(page).replace("新闻", "新闻2") << true
            << QList<int>{3, 4};
        // Rule 0 minds case, rule 1 does not and needs that to fit "<p>Up", and rule 2 is plain
        // text whose brackets stand for themselves.
        const QList<IgnoreRule> joined{IgnoreRule::lines(u"/^<p>新/"_s),
                                       IgnoreRule::lines(u"/^<P>UP/"_s, true),
                                       IgnoreRule::lines(u"(x)"_s)};
        QTest::newRow("joined rules keep their own case")
            << joined << page << QByteArray(page).replace("08:00", "09:00").replace("新闻", "新报")
            << false << QList<int>{0, 1};
        // The added line changes from 1 to 2 and is ignored by rule 2. Rules 0 and 1 are listed
        // too, since their lines are still in the page.
        QTest::newRow("joined rules, a text with expression characters")
            << joined << QByteArray(page).append("<p>(x) 1</p>\n")
            << QByteArray(page).append("<p>(x) 2</p>\n") << false << QList<int>{0, 1, 2};
        // The ignored line exists only in the old page. Its removal is no change, and since the
        // new page has no line that fits, no rule is listed.
        QTest::newRow("line removed and added inside the ignored")
            << QList<IgnoreRule>{IgnoreRule::lines(u"访问量"_s)} << page
            << QByteArray(page).replace("<p>访问量：100</p>\n", "") << false << QList<int>{};
    }

    // What differs only where a rule ignores is no change; anywhere else it is.
    void ignoreRules()
    {
        QFETCH(QList<IgnoreRule>, rules);
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(bool, changed);
        QFETCH(QList<int>, used);
        // Both sensitivities have to find the same change and the same rules. Only the verdict
        // drawn from it differs, so the changes in the table must be ordinary ones that are not
        // suspicious in themselves.
        for (const Sensitivity sensitivity :
             {Sensitivity::AnyChange, Sensitivity::SuspiciousOnly}) {
            const TamperVerdictRules::Verdict verdict = TamperVerdictRules::judge(
                page(before), page(after), settings(sensitivity, rules), kSite);
            // Ignore rules don't touch this flag, which tells of the raw bytes. Each row therefore
            // needs two pages that really differ.
            QVERIFY(verdict.bytesDiffer);
            QCOMPARE(verdict.changed, changed);
            QCOMPARE(verdict.ignoredRules, used);
            // A remaining change is tampering under AnyChange and harmless under SuspiciousOnly.
            // With no remaining change both are false.
            QCOMPARE(verdict.tampered, changed && sensitivity == Sensitivity::AnyChange);
            QCOMPARE(verdict.harmlessChange(), changed && sensitivity != Sensitivity::AnyChange);
        }
    }

    // However many rules a site has, and however they are joined or indexed
    // to pass over a page once, each line is ignored by the first rule that
    // ignores it alone: a text without case as QString compares without case,
    // a part as the selector tried by itself on the page.
    void manyRulesAsEachAlone_data()
    {
        QTest::addColumn<QList<IgnoreRule>>("rules");
        QTest::addColumn<QByteArray>("page");
        const QByteArray parts =
            u"<html><body>\n<div id=\" top \"><span id=\"clock\">08:00</span>\n"
            "<span class=\"count  x\">1234</span></div>\n<div class=\"ad7 wide\"><p>\n"
            "<span>广告七</span></p></div>\n<div class=\"ad9\"><b>不是span</b></div>\n"
            "<p data-token=\"1\">abc</p>\n<aside><span class=\"x\">侧栏</span></aside>\n"
            "<ul><li class=\"ad3\"><span>列表</span></li></ul>\n</body></html>\n"_s.toUtf8();
        // 36 selectors that differ only in a number. Rule 7 fits the span in the div of class ad7,
        // and rule 40, ".wide span", fits the same span, so 7 must be named. Rule 9 finds its div
        // but no span in it, and rule 3 asks for a div where the page has a li, which leaves that
        // line to rule 41.
        QList<IgnoreRule> many;
        for (int i = 0; i < 36; ++i)
            many.append(IgnoreRule::part(u"div.ad%1 span"_s.arg(i)));
        QTest::newRow("page parts, many alike")
            << many + QList<IgnoreRule>{IgnoreRule::part(u"#top .count"_s),
                                        IgnoreRule::part(u"aside .x"_s),
                                        IgnoreRule::part(u"[data-token]"_s),
                                        IgnoreRule::part(u"#clock"_s),
                                        IgnoreRule::part(u".wide span"_s),
                                        IgnoreRule::part(u"li.ad3 span"_s),
                                        IgnoreRule::part(u"x"_s)}
            << parts;
        // The odd rules are all the same selector, so whenever it picks something, index 1 has to
        // be named and not one of its later copies. The even ones ask for ids the page doesn't
        // have.
        QList<IgnoreRule> ids;
        for (int i = 0; i < 40; ++i)
            ids.append(IgnoreRule::part(i % 2 ? u"#top span"_s : u"body #n%1"_s.arg(i)));
        QTest::newRow("page parts, the same selector again") << ids << parts;

        // Letters for which ignoring case is more than swapping A to Z: the Kelvin sign, which
        // folds to k, the final sigma, and a letter with a title case form of its own. "strasse"
        // fits STRASSE but not straße, because characters are compared one to one.
        const QByteArray text = u"Kelvin: 300\n\u212Aelvin: 301\nSTRASSE 5\nstraße 6\n"
                                "ΣΟΦΟΣ\nσοφος\nǄemal ǅemal ǆemal\nÅngström Ångström\n"
                                "Updated 08:00\nUPDATED 09:00\n计数 12 次\n(x) 1\n"_s.toUtf8();
        // 40 rules that fit no line, half of them without case, push the real ones to index 40 and
        // above. For "Updated 08:00" rules 45, 46, 49 and 50 all fit, the third of them through
        // the doubled 0, and 45 has to be named.
        QList<IgnoreRule> lines;
        for (int i = 0; i < 40; ++i)
            lines.append(IgnoreRule::lines(u"无此文字 %1"_s.arg(i), i % 2 == 0));
        lines += {IgnoreRule::lines(u"kelvin"_s, true),   IgnoreRule::lines(u"strasse"_s, true),
                  IgnoreRule::lines(u"σοφοσ"_s, true),    IgnoreRule::lines(u"ǆEMAL"_s, true),
                  IgnoreRule::lines(u"ÅNGSTRÖM"_s, true), IgnoreRule::lines(u"/^updated/"_s, true),
                  IgnoreRule::lines(u"Updated"_s),        IgnoreRule::lines(u"/计数 \\d+/"_s),
                  IgnoreRule::lines(u"(X)"_s, true),      IgnoreRule::lines(u"/(\\d)\\1/"_s),
                  IgnoreRule::lines(u"08:00"_s, true)};
        QTest::newRow("texts with and without case, expressions") << lines << text;
    }
    // Applies the full list once and then each rule in a list of its own. From the single runs it
    // works out which rule should be named for each line, and compares that with the run of all
    // rules together.
    void manyRulesAsEachAlone()
    {
        QFETCH(QList<IgnoreRule>, rules);
        QFETCH(QByteArray, page);
        const PageLines lines(page);
        const IgnoredLines all = IgnoredLines::apply(lines, rules);
        QList<IgnoredLines> alone;
        for (const IgnoreRule& rule : rules)
            alone.append(IgnoredLines::apply(lines, {rule}));
        for (qsizetype i = 0; i < lines.count(); ++i) {
            // -1 stands for a line that no rule ignores, as ruleAt reports it. The loop below
            // stops at the first rule that fits, since a lower index wins.
            int expected = -1;
            for (qsizetype r = 0; r < rules.size() && expected < 0; ++r) {
                const IgnoreRule& rule = rules.at(r);
                const QString line = QString::fromUtf8(lines.line(i));
                // In a single run the only index is 0, so just the sign matters here. In the run
                // of all rules ruleAt gives the place in the full list.
                bool ignores = alone.at(r).ruleAt(i) >= 0;
                // Without case, as QString compares: the reference for the texts.
                if (rule.kind != IgnoreRule::Kind::Part && !rule.isRegex())
                    ignores = line.contains(rule.pattern, rule.caseInsensitive ? Qt::CaseInsensitive
                                                                               : Qt::CaseSensitive);
                // This can fail only for plain texts, where QString::contains has replaced the
                // value above. For parts and expressions the single run is itself the reference.
                QCOMPARE(alone.at(r).ruleAt(i) >= 0, ignores);
                if (ignores)
                    expected = int(r);
            }
            QVERIFY2(all.ruleAt(i) == expected,
                     qPrintable(u"line %1 (%2): rule %3, alone %4"_s.arg(i)
                                    .arg(QString::fromUtf8(lines.line(i)))
                                    .arg(all.ruleAt(i))
                                    .arg(expected)));
        }
    }

    // Equal bytes are unchanged without a look inside, whatever the settings;
    // without rules under "任何变化" any differing byte is "有木马", as ever.
    void bytesFirst()
    {
        const Page a = page(fixture(u"baseline"_s));
        const TamperSettings strict =
            settings(Sensitivity::SuspiciousOnly, {IgnoreRule::part(u"p"_s)});
        // The second page is built anew from the same bytes, so it is the content that has to be
        // found equal and not the object.
        const TamperVerdictRules::Verdict same =
            TamperVerdictRules::judge(a, page(a.bytes()), strict, kSite);
        QVERIFY(!same.bytesDiffer && !same.changed && !same.tampered);
        // One space after the end of the document is enough, because the default settings count
        // any differing byte.
        const TamperVerdictRules::Verdict space =
            TamperVerdictRules::judge(a, page(a.bytes() + " "), TamperSettings(), kSite);
        QVERIFY(space.bytesDiffer && space.changed && space.tampered);
    }

    // Each name is also the base name of a fixture file, so a new row needs a new page next to the
    // others. Only the first change found is compared, which means that the kind in the row must
    // be the one reported first when a page gives several.
    void injections_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("described"); // part of the description
        const struct
        {
            const char* name;
            Kind kind;
            // It has to be contained in the description and need not be all of it, so a row can
            // check just the piece that tells its case from similar ones.
            QString described;
        } rows[] = {
            {"hidden-link-display-none", Kind::HiddenLink,
             u"暗链：隐藏的外部链接（display:none）：http://bet.example.net/"_s},
            {"hidden-link-visibility-hidden", Kind::HiddenLink, u"visibility:hidden"_s},
            {"hidden-link-tiny-box", Kind::HiddenLink, u"height:1px;overflow:hidden"_s},
            {"hidden-link-off-screen", Kind::HiddenLink, u"left:-9999px"_s},
            {"hidden-link-font-size", Kind::HiddenLink, u"font-size:0px"_s},
            {"hidden-link-marquee", Kind::HiddenLink, u"marquee height=1"_s},
            {"hidden-link-style-sheet", Kind::HiddenLink, u".sx8 display:none"_s},
            {"hidden-link-script", Kind::HiddenLink,
             u"暗链：脚本写入的外部链接：http://bet.example.net/"_s},
            {"link-burst", Kind::HiddenLink, u"一次新增 12 个外部链接"_s},
            {"seo-title", Kind::SeoHijack, u"黑帽SEO：标题改为“澳门葡京娱乐城-百家乐-真人视讯”"_s},
            {"seo-keywords", Kind::SeoHijack, u"关键词改为“六合彩,时时彩,北京赛车”"_s},
            {"seo-description", Kind::SeoHijack, u"描述改为“威尼斯人赌场在线开户”"_s},
            {"seo-title-script", Kind::SeoHijack, u"脚本改写 document.title"_s},
            {"cloaking-referrer", Kind::Cloaking,
             u"蜘蛛劫持：脚本按来路或浏览器标识查找 baidu、sogou、so.com"_s},
            {"cloaking-user-agent", Kind::Cloaking, u"baidu"_s},
            {"obfuscated-packer", Kind::Obfuscated, u"混淆代码：eval(function(p,a,c,k,e,d)"_s},
            {"obfuscated-escapes", Kind::Obfuscated, u"\\x/\\u 转义"_s},
            {"obfuscated-char-codes", Kind::Obfuscated, u"String.fromCharCode"_s},
            {"obfuscated-atob", Kind::Obfuscated, u"atob 解码长字符串"_s},
            {"obfuscated-event-attribute", Kind::Obfuscated, u"新增事件属性 onerror"_s},
            {"obfuscated-javascript-source", Kind::Obfuscated, u"src 的 javascript: 来源"_s},
            {"obfuscated-data-source", Kind::Obfuscated, u"src 的 data: 来源"_s},
            {"obfuscated-base", Kind::Obfuscated, u"外部 <base href>：http://bet.example.net/"_s},
            {"obfuscated-form", Kind::Obfuscated,
             u"表单提交到外部网站：http://phish.example.net/login.php"_s},
            {"back-button-hijack", Kind::HistoryHijack,
             u"返回键劫持：脚本在浏览记录中插入页面，访客按返回键时被转走"_s},
            {"words-in-text", Kind::SeoHijack, u"黑帽SEO：正文新增“娱乐城”：澳门葡京娱乐城"_s},
            {"words-in-hidden-text", Kind::SeoHijack, u"隐藏文字新增“娱乐城”"_s},
            {"words-in-link-text", Kind::SeoHijack, u"链接文字新增“六合彩”：六合彩开奖结果查询"_s},
            {"script-writes-words", Kind::SeoHijack, u"脚本写入“娱乐城”等词"_s},
        };
        for (const auto& row : rows)
            QTest::newRow(row.name) << QString::fromLatin1(row.name) << row.kind << row.described;
    }

    // Each fixture page is the baseline page with one injection of a kind
    // seen on Chinese sites: named first, with its kind, at its line.
    void injections()
    {
        QFETCH(QString, name);
        QFETCH(Kind, kind);
        QFETCH(QString, described);
        const QByteArray injected = fixture(name);
        const PageLines after(injected);
        const QList<SuspiciousChange> changes =
            SuspiciousChangeFinder::find(PageLines(fixture(u"baseline"_s)), after, kSite);
        // Must come before first(), which may not be called on an empty list.
        QVERIFY2(!changes.isEmpty(), qPrintable(name));
        const SuspiciousChange& first = changes.first();
        QCOMPARE(first.kind, kind);
        QVERIFY2(first.description().contains(described), qPrintable(first.description()));
        // The line of a change counts from 1, while PageLines::line counts from 0, hence the
        // subtraction below. A line of 0 would ask for index -1, so it is ruled out first.
        QVERIFY(first.line > 0);
        QVERIFY2(after.line(first.line - 1).size() > 0, qPrintable(name));

        // "仅可疑变化" with a rule that ignores the part where it came: still "有木马".
        const TamperVerdictRules::Verdict verdict = TamperVerdictRules::judge(
            page(fixture(u"baseline"_s)), page(injected),
            settings(Sensitivity::SuspiciousOnly,
                     {IgnoreRule::part(u"body"_s), IgnoreRule::part(u"head"_s)}),
            kSite);
        QVERIFY(verdict.tampered);
        // The search without rules and the verdict with head and body ignored must give the same
        // first change. Ignore rules thus decide what counts as an ordinary change but don't hide
        // a suspicious one.
        QCOMPARE(verdict.suspicious.first(), first);
    }

    // What a live page changes by design names nothing: a new article, the
    // counter, the time, the token, an advertisement of the site's own.
    void ordinaryChanges()
    {
        const QByteArray before = fixture(u"baseline"_s);
        const QByteArray after = fixture(u"ordinary-live-change"_s);
        // The direct search takes no ignore rules, so the clock and the counter must be passed
        // over by what they are and not by a setting.
        QCOMPARE(SuspiciousChangeFinder::find(PageLines(before), PageLines(after), kSite),
                 QList<SuspiciousChange>());
        const TamperVerdictRules::Verdict verdict = TamperVerdictRules::judge(
            page(before), page(after), settings(Sensitivity::SuspiciousOnly), kSite);
        // The difference is still seen and reported as a change. It is only not held against the
        // page.
        QVERIFY(verdict.changed);
        QVERIFY(!verdict.tampered);
        QVERIFY(verdict.harmlessChange());
        // Under "任何变化" the same change is "有木马", as without settings.
        QVERIFY(TamperVerdictRules::judge(page(before), page(after),
                                          settings(Sensitivity::AnyChange), kSite)
                    .tampered);
    }

    // A word the user adds in the data folder's list counts like the shipped ones.
    void userWords()
    {
        QVERIFY(InjectionWords::builtIn().contains(u"百家乐"_s));
        QTemporaryDir dir;
        const QString path = dir.filePath(QString::fromLatin1(InjectionWords::kUserFileName));
        const auto title = [](const char* text) {
            return page(QByteArray("<html><head><title>") + text + "</title></head></html>");
        };
        const Page before = title("示例");
        const Page after = title("Lucky88 官方网站");
        // Judges afresh at each call. No word list is passed in, so the answer follows from
        // whatever words are loaded at that moment.
        const auto named = [&] {
            return TamperVerdictRules::judge(before, after, settings(Sensitivity::SuspiciousOnly),
                                             kSite)
                .tampered;
        };
        // The title has none of the shipped words. Without this check the later success could come
        // from one of them.
        QVERIFY(!named());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Covers the form of the file: a comment line, spaces around the word, an empty line and
        // other letter case. The title has "Lucky88" without those spaces, so the word fits only
        // if it is trimmed and compared without case.
        file.write("# our own\n  LUCKY88  \n\n");
        // Closing writes the buffered text out. The loader opens the file by its path and could
        // otherwise find it empty.
        file.close();
        QVERIFY(InjectionWords::loadUserFile(path));
        QVERIFY(named());
        // A file that doesn't exist is no error and means no words of the user's own. This also
        // takes LUCKY88 out of the process before the tests that follow.
        QVERIFY(InjectionWords::loadUserFile(dir.filePath(u"missing.txt"_s)));
        QVERIFY(!named());
    }

    // A live news page from a loopback server, judged 100 times against its
    // first fetch with one rule and "仅可疑变化": never "有木马". Then each
    // injection is named at the first check after it appears.
    void livePageStaysQuiet()
    {
        HttpFixture server;
        PageFetcher fetcher;
        const QString url = server.url(u"/"_s);
        const TamperSettings quiet =
            settings(Sensitivity::SuspiciousOnly, {IgnoreRule::part(u"#clock"_s)});
        // One call is one visit: it puts the body in place of the one served before and fetches it
        // at once, so page and pass number stay together.
        const auto serve = [&](const QByteArray& body) {
            HttpRoute route;
            route.body = body;
            route.headers = {{"Content-Type", kUtf8}};
            server.setRoute(u"/"_s, route);
            return fetcher.fetchPage(url).page;
        };
        // Pass 0 is the page that all later ones are held against. The distance to it grows: by
        // pass 100 there are 25 articles that it did not have.
        TamperEvidence evidence(serve(livePage(0)), QDateTime::currentDateTime());
        const QUrl site = QUrl(url);
        int tampered = 0;
        for (int pass = 1; pass <= 100; ++pass) {
            const TamperVerdictRules::Verdict verdict = TamperVerdictRules::apply(
                evidence, serve(livePage(pass)), QDateTime::currentDateTime(), quiet, site);
            // Counted and compared after the loop, so that a failure tells how many of the 100
            // passes were misjudged.
            tampered += verdict.tampered ? 1 : 0;
            // Holds through the visitor counter even at pass 60, when the clock shows the same
            // time as at the start.
            QVERIFY(verdict.bytesDiffer);
        }
        QCOMPARE(tampered, 0);
        QVERIFY(evidence.latestHarmless());

        const QStringList injections{u"hidden-link-display-none"_s, u"link-burst"_s,
                                     u"seo-title-script"_s,         u"cloaking-referrer"_s,
                                     u"obfuscated-packer"_s,        u"obfuscated-form"_s};
        // Goes on after the loop and moves by two for each injection, one quiet page and one with
        // the injection, so no pass number is served twice.
        int pass = 101;
        for (const QString& name : injections) {
            // The injection as the fixture has it, where the baseline page has <!--INJECT-->.
            const QByteArray base = fixture(u"baseline"_s);
            const QByteArray injected = fixture(name);
            const qsizetype at = base.indexOf("<!--INJECT-->");
            // The number of bytes behind the marker, which the injected page shares. For example,
            // with a baseline of 1000 bytes and the 13-byte marker at 600 it is 387. An injected
            // page of 1100 bytes then gives 1100 - 600 - 387 = 113 bytes from 600 on.
            const qsizetype after = base.size() - at - qsizetype(qstrlen("<!--INJECT-->"));
            const QByteArray injection = injected.mid(at, injected.size() - at - after);
            // The cut is right only for fixtures that differ from the baseline at the marker. One
            // that changes the page elsewhere would give some other piece of text, which this
            // check is there to notice.
            QVERIFY2(injection.startsWith('<'), injection.constData());
            // This page is fetched but not put to the evidence, so the injected page is the next
            // one judged.
            QVERIFY(!serve(livePage(pass++)).bytes().isEmpty()); // a quiet pass first
            const TamperVerdictRules::Verdict verdict =
                TamperVerdictRules::apply(evidence, serve(livePage(pass++, injection)),
                                          QDateTime::currentDateTime(), quiet, site);
            // One check is enough for the verdict. It is not put off until the change has been
            // seen again.
            QVERIFY2(verdict.tampered, qPrintable(name));
            QVERIFY2(!verdict.suspicious.isEmpty(), qPrintable(name));
        }
    }

    // The pages a spider and a visitor from a search are shown, from the
    // loopback server, against the visitor's own.
    void searchEngineViews_data()
    {
        QTest::addColumn<QByteArray>("spiderBody");
        QTest::addColumn<QByteArray>("searchBody");
        QTest::addColumn<bool>("spiderDiffers");
        QTest::addColumn<bool>("searchDiffers");
        // Pass 3 is also what the visitor gets in the test itself. With another pass here the
        // counter and the token would differ in every row.
        const QByteArray normal = livePage(3);
        QTest::newRow("same for all") << normal << normal << false << false;
        // The clock is ignored by the settings in the test, so the spider's page counts as the
        // same although its bytes differ.
        QTest::newRow("only the ignored part differs")
            << livePage(3).replace("08:03", "08:04") << normal << false << false;
        // 百家乐 is one of the shipped words, so the new title is both a difference and a suspicious
        // change. Both are needed, as the test expects at least two findings.
        QTest::newRow("spider shown gambling")
            << QByteArray(normal).replace("<title>示例新闻网", "<title>百家乐") << normal << true
            << false;
        QTest::newRow("searcher redirected")
            << normal
            << QByteArray(normal).replace(
                   "</body>", "<script>location.href='http://bet.example.net/'</script></body>")
            << false << true;
    }

    void searchEngineViews()
    {
        QFETCH(QByteArray, spiderBody);
        QFETCH(QByteArray, searchBody);
        QFETCH(bool, spiderDiffers);
        QFETCH(bool, searchDiffers);
        HttpFixture server;
        PageFetcher fetcher;
        const auto route = [&](const QString& path, const QByteArray& body) {
            HttpRoute r;
            r.body = body;
            r.headers = {{"Content-Type", kUtf8}};
            server.setRoute(path, r);
        };
        route(u"/"_s, livePage(3));
        route(u"/as-spider"_s, spiderBody);
        route(u"/from-search"_s, searchBody);
        const QString url = server.url(u"/"_s);
        // The agent and referer of each request in the order they came, for the checks after the
        // run.
        QList<std::pair<QByteArray, QByteArray>> asked;
        // The server's answer to each request header, through the fetcher.
        const SearchEngineViews::Fetch fetch =
            [&](const QString& address, const QByteArray& agent,
                const QByteArray& referer) -> std::optional<Page> {
            // The fetcher is given only an address here, so the headers are turned into a path:
            // Baiduspider leads to the spider's page, a Baidu search as referer to the searcher's,
            // and anything else to the visitor's.
            asked.append({agent, referer});
            QString path = u"/"_s;
            if (agent.contains("Baiduspider"))
                path = u"/as-spider"_s;
            else if (referer.startsWith("https://www.baidu.com/s?"))
                path = u"/from-search"_s;
            Q_ASSERT(address == url);
            FetchResult fetched = fetcher.fetchPage(server.url(path));
            return fetched.ok ? std::optional<Page>(fetched.page) : std::nullopt;
        };
        const TamperSettings viewSettings =
            settings(Sensitivity::SuspiciousOnly, {IgnoreRule::part(u"#clock"_s)});
        // Fetched directly and not through the function above, so it is not among the requests
        // counted below.
        const Page visitor = fetcher.fetchPage(url).page;
        const SearchEngineViews::Comparison result =
            SearchEngineViews::check(visitor, url, viewSettings, fetch);
        QCOMPARE(asked.size(), 2);
        // The spider comes first and names no referer. The searcher has no agent of its own, and
        // the search it comes from mentions the host of the site.
        QVERIFY(asked.at(0).first.contains("Baiduspider") && asked.at(0).second.isEmpty());
        QVERIFY(asked.at(1).first.isEmpty() && asked.at(1).second.contains("127.0.0.1"));
        QCOMPARE(result.spiderDiffers, spiderDiffers);
        QCOMPARE(result.searchVisitorDiffers, searchDiffers);
        QCOMPARE(result.differs(), spiderDiffers || searchDiffers);
        // A difference puts a finding of its own kind at the front. The suspicious changes in the
        // differing page follow it, so there are two or more.
        if (result.differs()) {
            QCOMPARE(result.findings.first().kind, Kind::SearchEngineView);
            QVERIFY(result.findings.first().description().startsWith(u"搜索引擎看到的页面不同"_s));
            // What came in for the search engine is named too.
            QVERIFY(result.findings.size() >= 2);
        }

        // Kept as evidence: the analysis compares both views with the visitor's page.
        TamperEvidence evidence(visitor, QDateTime::currentDateTime());
        // Both views are dereferenced, so both fetches must have succeeded. They do here, as each
        // path has a route.
        evidence.recordSearchEngineViews(*result.spider, *result.searchVisitor,
                                         QDateTime::currentDateTime());
        // Recorded views count as a change even in the rows where no view differs, while the
        // visitor's page itself stays unchanged.
        QVERIFY(evidence.hasChange() && !evidence.pageChanged());
        const PageAnalysisCache::Analysis analysis =
            PageAnalysisCache::analyse(evidence, QUrl(url), viewSettings);
        // The spider's view is at 0 and the search visitor's at 1. The analysis gets the same
        // settings as the check, so the ignored clock must not make them differ here either.
        QCOMPARE(analysis->views().size(), 2);
        QCOMPARE(analysis->views().at(0).differs, spiderDiffers);
        QCOMPARE(analysis->views().at(1).differs, searchDiffers);
    }

    // The analysis runs once per first change and is shared by the evidence's copies.
    void analysisKept()
    {
        TamperEvidence evidence(page(fixture(u"baseline"_s)), QDateTime::currentDateTime());
        evidence.recordDifferent(page(fixture(u"seo-title"_s)), QDateTime::currentDateTime());
        // Copied after the change was recorded and before the analysis is asked for, so both
        // objects have to reach one cache for the checks below to hold.
        const TamperEvidence copy = evidence;
        QFuture<PageAnalysisCache::Analysis> first =
            evidence.analysisCache()->analysis(evidence, kSite);
        QFuture<PageAnalysisCache::Analysis> again = copy.analysisCache()->analysis(copy, kSite);
        first.waitForFinished();
        // Compares the addresses and not the contents: two equal analyses computed apart would
        // fail. result() waits by itself, so the second future needs no wait of its own.
        QCOMPARE(again.result().get(), first.result().get());
        // ready() gives what is already there for this site and these settings, and something
        // false where there is nothing, as the checks below use it.
        QCOMPARE(copy.analysisCache()->ready(kSite).get(), first.result().get());
        QCOMPARE(first.result()->suspiciousChanges().first().kind, Kind::SeoHijack);
        // Other settings, another analysis; a new first change, a new cache.
        QVERIFY(!copy.analysisCache()->ready(
            kSite, settings(Sensitivity::SuspiciousOnly, {IgnoreRule::lines(u"x"_s)})));
        // The two pages swap their roles. A cache kept from before would still hold the analysis
        // of the first change and answer for the wrong pair.
        evidence.setBaseline(page(fixture(u"seo-title"_s)), QDateTime::currentDateTime());
        evidence.recordDifferent(page(fixture(u"baseline"_s)), QDateTime::currentDateTime());
        QVERIFY(!evidence.analysisCache()->ready(kSite));
    }

    // A page rewritten from top to bottom: the diff keeps a bounded part of it.
    void diffKeepsABoundedPart()
    {
        QByteArray before;
        QByteArray after;
        // No line of one page occurs in the other, so all 200000 are removed and all 200000 added.
        // The size is needed to go beyond the limit of what the diff keeps.
        for (int i = 0; i < 200000; ++i) {
            before += "<p>old line " + QByteArray::number(i) + " ........................</p>\n";
            after += "<p>new line " + QByteArray::number(i) + " ........................</p>\n";
        }
        const LineDiff diff = LineDiff::compute(PageLines(before), PageLines(after));
        // The counts cover the whole difference, also the lines that were cut from the hunks.
        QCOMPARE(diff.linesAdded(), 200000);
        QCOMPARE(diff.linesRemoved(), 200000);
        QVERIFY(diff.isCut());
        qsizetype kept = 0;
        for (const LineDiff::Hunk& hunk : diff.hunks()) {
            for (const LineDiff::Line& line : hunk.lines)
                kept += line.text.size();
        }
        // The limit is not met to the character, so a margin of 1000 lines of full length is
        // allowed on top of it.
        QVERIFY(kept <= LineDiff::kMaxKept + LineDiff::kMaxLineCharacters * 1000);
        // Guards against constants grown so large that the bound above means nothing. Characters
        // and bytes can be compared here because the text is pure ASCII.
        QVERIFY(kept < before.size());

        // A single line of three times the limit, changed only by one character at its end. Its
        // text comes back one character longer than the limit, so a long line alone can't fill the
        // diff.
        const QByteArray oneLine(3 * LineDiff::kMaxLineCharacters, 'x');
        const LineDiff longLine = LineDiff::compute(PageLines(oneLine), PageLines(oneLine + "y"));
        QCOMPARE(longLine.hunks().first().lines.first().text.size(),
                 LineDiff::kMaxLineCharacters + 1);
    }
};

// Runs the tests under a QCoreApplication, which has the event loop that networking needs and asks
// for no display. The moc output is included below because the class with Q_OBJECT is declared in
// a source file.
QTEST_GUILESS_MAIN(TestTamperRules)
#include "tst_tamperrules.moc"
