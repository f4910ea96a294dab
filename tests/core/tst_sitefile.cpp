/*
 * Checks how web.ini is read, appended to and rewritten, both directly through SiteFile and
 * through SiteList with its table, by comparing the values and the exact bytes in a fresh folder.
 * Write failures are injected with the hook given to SiteFile::setWriteHook, which cleanup removes
 * again. Errors handed to tell collect in the list g_told points at, so many tests end by counting
 * messages. The executable also serves as its own child process: main looks for the two child
 * arguments first, and some tests start the program again, to be killed during a save or to save
 * as an ordinary user.
 */
#include "sites/SiteFile.h"
#include "sites/SiteList.h"
#include "sites/SiteTable.h"
#include "support/SmallDisk.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {
// Argument that turns the test executable into the child that is killed mid-rewrite.
constexpr const char* kKilledSaveChild = "--killed-save-child";

// What the site list reported as failed, in the order it happened.
QStringList* g_told = nullptr;

// Lets a scenario run on after a failed step: the error text is noted and the test judges the
// messages later by their number. The value of the result is dropped, and outside init and
// cleanup, when g_told is null, the error goes unrecorded.
template <typename T> void tell(const Result<T>& result)
{
    if (!result.ok() && g_told)
        g_told->append(result.error().text);
}
// Argument that turns the test executable into a child that rewrites web.ini as an ordinary
// user would: an administrator's writes ignore the permissions this is about.
constexpr const char* kSaveChild = "--save-child";
// The user the save child runs as when the test runs as an administrator.
constexpr uid_t kNobody = 65534;

// Lies far from the present and has no fraction of a second, so a write during a test shows as a
// changed time, while a file system with coarse time stamps still gives this value back exactly.
const QDateTime kOldTime = QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC);

// The three values that the file stores, row after row, as the table holds them
// (the window shows them as they are).
QStringList storedCells(const SiteList& list)
{
    const SiteTable* table = list.table();
    QStringList v;
    // Rows are numbered from 1, so the loop includes count() itself.
    for (int r = 1; r <= table->count(); ++r) {
        const SiteRowRef row = table->at(r);
        // Gives three strings per site in the order SiteFile stores them, so the result can be
        // compared directly with a list passed to save or addSites.
        v << row->name << row->url << row->keyword;
    }
    return v;
}

// Rows as the program shows them after a start in `folder`.
QStringList rowsAfterStart(const TestFolder& folder)
{
    // A new list object has nothing in memory from earlier steps, so a value that failed to reach
    // the file shows up as missing here.
    SiteList list(folder.path());
    tell(list.load());
    return storedCells(list);
}

// Adds one site per three values, each through its own addSite call, so a list of several sites
// exercises repeated appends and not one write.
void addSites(SiteList& list, const QStringList& values)
{
    // The bound i + 2 < size leaves out an incomplete group at the end: with 7 values i takes 0
    // and 3, and 6 is refused because 8 < 7 is false. An empty list adds nothing.
    for (qsizetype i = 0; i + 2 < values.size(); i += 3)
        tell(list.addSite(values.at(i), values.at(i + 1), values.at(i + 2)));
}

// Big enough that a rewrite takes many chunks.
QStringList largeList()
{
    QStringList v;
    // Gives 200 sites, or 600 values.
    for (int i = 1; i <= 200; ++i) {
        v << QStringLiteral("网站%1").arg(i) << QStringLiteral("http://site%1.example/").arg(i)
          << QStringLiteral("关键词,%1").arg(i);
    }
    return v;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // A missing file gives a marker text and not an empty array, so a comparison can tell it from
    // a file of zero bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

void setModified(const QString& path, const QDateTime& time)
{
    // setFileTime works on an open file; opening it for reading leaves its bytes alone. A QVERIFY
    // that fails here returns from this helper and marks the test as failed, but the calling test
    // runs on.
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.setFileTime(time, QFileDevice::FileModificationTime));
}

QDateTime modified(const QString& path)
{
    return QFileInfo(path).fileTime(QFileDevice::FileModificationTime);
}

// Hidden and system entries are listed too, so a leftover temporary file with a dot name is found.
// web.ini.bak is not taken out, so an empty result also says that no backup was made.
QStringList otherEntries(const TestFolder& folder)
{
    QStringList names =
        QDir(folder.path())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    names.removeAll(QStringLiteral("web.ini"));
    // The sites' ids live beside the list.
    names.removeAll(QStringLiteral("sites.json"));
    return names;
}

// Fails the hook call numbered `failAt`, counting from 0 since it was installed.
SiteFile::WriteHook failOnCall(int failAt)
{
    // The counter lives behind a shared pointer so that copies of the hook count together, and
    // because a lambda that is not mutable could not increment a captured int.
    auto calls = std::make_shared<int>(0);
    // The old count is compared before it goes up. With failAt 2 the calls numbered 0 and 1
    // succeed, the third fails, and later calls succeed again, so code that writes while cleaning
    // up after the failure is not blocked.
    return [calls, failAt](qint64) { return (*calls)++ != failAt; };
}

// Runs in the child process. The hook lets the save go on until the offset it is given reaches
// killAt and then ends the process with a signal that cannot be caught, so no destructor or
// cleanup code gets to tidy up.
int killedSaveChild(const QString& folder, qint64 killAt)
{
    SiteFile::setWriteHook([killAt](qint64 offset) {
        // The comparison is >= because the offsets the hook sees need not hit killAt exactly; the
        // offset really reached is printed for the parent to check.
        if (offset >= killAt) {
            // Tells the parent that the kill came in the middle of the write.
            std::fprintf(stderr, "killed at %lld\n", static_cast<long long>(offset));
            // SIGKILL skips the usual flush at exit, so the text has to leave the buffer before
            // the signal is raised.
            std::fflush(stderr);
            std::raise(SIGKILL);
        }
        return true;
    });
    SiteFile file(QDir(folder).filePath(QStringLiteral("web.ini")));
    file.save(largeList());
    return 3; // not killed: the parent reports it
}

// Saves `values` (joined by '|', empty for none) with the write failing at hook call `failAt`
// (-1: never), and prints "ok" or the error kind and text.
int saveChild(const QString& folder, int failAt, const QString& joined)
{
    // With -1 no hook is set, and the save runs without an injected failure.
    if (failAt >= 0)
        SiteFile::setWriteHook(failOnCall(failAt));
    // Splitting an empty string gives a list with one empty value, not an empty list, so the case
    // of no sites needs its own branch.
    const QStringList values = joined.isEmpty() ? QStringList() : joined.split(u'|');
    const Result<void> saved =
        SiteFile(QDir(folder).filePath(QStringLiteral("web.ini"))).save(values);
    // The line has the kind as a number, a blank and the text, the same form that answerFor
    // builds; the two must change together.
    std::printf(
        "%s\n",
        saved.ok()
            ? "ok"
            : qPrintable(
                  QStringLiteral("%1 %2").arg(int(saved.error().kind)).arg(saved.error().text)));
    // Exit code 0 says that the child got as far as answering, even when the save failed.
    // saveAsUser takes any other code as a child that could not run.
    return 0;
}

// The outcome of a save run by an ordinary user.
struct ChildSave
{
    // Stays false when the child could not change user, timed out, crashed or gave another exit
    // code than 0; the tests then skip instead of failing.
    bool started = false;
    // The line printed by saveChild without its line end; empty while started is false.
    QString answer;
};

// Starts this program again in its save mode and hands back the line it prints. When the test runs
// as root the child first becomes the user kNobody; otherwise it keeps the current user, who is
// bound by file permissions already.
ChildSave saveAsUser(const QString& folder, int failAt, const QStringList& values)
{
    QProcess child;
#ifdef Q_OS_UNIX
    if (::geteuid() == 0) {
        // The modifier runs in the child between fork and exec, so the test process keeps its own
        // rights.
        child.setChildProcessModifier([] {
            // The order matters: once setuid has given up root, the process may no longer change
            // its groups or group id. Leaving with _exit avoids running the exit handlers copied
            // from the parent, and code 4 makes saveAsUser report the child as not started.
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                ::_exit(4);
        });
    }
#endif
    // The order of the arguments has to match what main reads when argc is 5. The values are
    // joined with '|', so none of them may contain that character.
    child.start(
        QCoreApplication::applicationFilePath(),
        {QString::fromLatin1(kSaveChild), folder, QString::number(failAt), values.join(u'|')});
    ChildSave result;
    // The wait is limited to 60 seconds so that a hanging child cannot block the test run.
    if (!child.waitForFinished(60000) || child.exitStatus() != QProcess::NormalExit ||
        child.exitCode() != 0)
        return result;
    result.started = true;
    result.answer = QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed();
    return result;
}

// Takes away the right to make new files in `folder`, for the ordinary user the save child
// runs as; web.ini keeps the permissions `fileMode` gives it. Undone when it goes out of scope.
class ReadOnlyFolder
{
public:
    ReadOnlyFolder(const TestFolder& folder, QFile::Permissions fileMode) : m_path(folder.path())
    {
        const QFile::Permissions all = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
        // The file may be absent on purpose, as in the "no file" row of the refused save.
        if (QFileInfo::exists(folder.webIni()))
            QFile::setPermissions(folder.webIni(), fileMode);
        // Read and execute are given to everyone so that the other user can enter the folder and
        // reach web.ini by its path. What goes is the write right, which governs creating,
        // renaming and deleting entries.
        QFile::setPermissions(m_path, all | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    }
    ~ReadOnlyFolder()
    {
        // Gives the owner back the right to change the folder, without which its entries could not
        // be deleted. web.ini itself keeps the permissions set by the constructor.
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

private:
    QString m_path;
};

// The write right must include "others", because that is the class the child falls into when root
// owns the file and kNobody does the saving.
constexpr QFile::Permissions kWritableByAll = QFile::ReadOwner | QFile::WriteOwner |
                                              QFile::ReadGroup | QFile::WriteGroup |
                                              QFile::ReadOther | QFile::WriteOther;
// The owner loses the write right too, for runs in which the child has the same user as the test.
constexpr QFile::Permissions kReadOnlyForAll =
    QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;

// Both ends are included, so sites(2, 2) is a single site. Different ranges share no values, which
// makes old and new contents easy to tell apart.
QStringList sites(int from, int to)
{
    QStringList v;
    for (int i = from; i <= to; ++i)
        v << QStringLiteral("网站%1").arg(i) << QStringLiteral("http://s%1.example/").arg(i)
          << QStringLiteral("关键词%1").arg(i);
    return v;
}

// Rewritten where it lies, the file keeps its identity (and any hard link to it).
ino_t inodeOf(const QString& path)
{
    // Gives 0 when the file cannot be examined.
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Builds the line that saveChild prints for a failed save, with the error text taken from the
// system for the given errno.
QString answerFor(SiteFile::ErrorKind kind, int errnoValue)
{
    return QStringLiteral("%1 %2").arg(int(kind)).arg(qt_error_string(errnoValue));
}
} // namespace

// Qt Test calls the private slots. A slot ending in _data fills a table, and the slot without that
// ending runs once for each row of it, with init before and cleanup after every row. Rows
// therefore share no messages and no write hook, and each test makes its own TestFolder.
class TestSiteFile : public QObject
{
    Q_OBJECT
private slots:
    // Empties the messages first, so a count such as m_messages.size() == 1 refers to the current
    // row alone.
    void init()
    {
        m_messages.clear();
        g_told = &m_messages;
    }

    // Also runs after a check has failed and left the test early. Without it a failing write hook
    // would stay in force and break the tests that follow.
    void cleanup()
    {
        SiteFile::setWriteHook({});
        g_told = nullptr;
    }

    // The values hold the characters that the format itself uses, namely commas, double quotes and
    // line ends, and text that is easily lost, such as outer blanks and empty strings.
    void roundTrip_data()
    {
        QTest::addColumn<QStringList>("values");
        QTest::newRow("Chinese") << QStringList{QStringLiteral("百度"),
                                                QStringLiteral("http://www.baidu.com/"),
                                                QStringLiteral("百度一下，你就知道")};
        QTest::newRow("commas") << QStringList{"a,b", "http://x.example/?q=1,2", ",,"};
        QTest::newRow("blanks at both ends") << QStringList{
            QStringLiteral(" 甲 "), "  http://x.example/ ", QStringLiteral("\t关键词 ")};
        QTest::newRow("empty values") << QStringList{"", "", ""};
        QTest::newRow("double quotes") << QStringList{"\"", "id=\"beian\"", "\"\"\"\""};
        QTest::newRow("quote then comma") << QStringList{"\",\"", "a\",", ",\""};
        // These characters do not exist in code page 936 and take four bytes each in GB18030.
        QTest::newRow("outside code page 936") << QStringList{
            QStringLiteral("😀🚀"), QStringLiteral("𠀀𪜀𰀀"), QStringLiteral("한국어ẞ")};
        // U+FEFF at the start of a value must not be taken for the mark of the file, and a real
        // U+FFFD must come back as text and not count as a decoding error.
        QTest::newRow("byte order mark and replacement character")
            << QStringList{QStringLiteral("\uFEFF甲"), QStringLiteral("\uFFFD"), "k"};
        // Inside quotes a line end belongs to the value, and its kind (CR LF, LF or CR) must come
        // back unchanged.
        QTest::newRow("line ends inside values") << QStringList{"a\r\nb", "c\nd", "e\rf"};
        QTest::newRow("two sites")
            << QStringList{QStringLiteral("甲"), "u1", "k1", QStringLiteral("乙"), "u2", "k2"};
    }

    // Sends the same values through both ways of writing, one save of the whole list and one
    // append per site, and reads each back with a new object.
    void roundTrip()
    {
        QFETCH(QStringList, values);

        TestFolder saved;
        QVERIFY(SiteFile(saved.webIni()).save(values).ok());
        const Result<QStringList> loaded = SiteFile(saved.webIni()).load();
        QVERIFY(loaded.ok());
        QCOMPARE(loaded.value(), values);

        TestFolder added;
        {
            SiteList list(added.path());
            tell(list.load());
            addSites(list, values);
            // Checks the table before any rereading, so a value changed on the way into the table
            // is told apart from one changed by the file.
            QCOMPARE(storedCells(list), values);
        }
        QCOMPARE(rowsAfterStart(added), values);

        // A rewrite of what was read stores the same bytes as the appends did.
        const QByteArray appended = added.readWebIni();
        {
            SiteList list(added.path());
            tell(list.load());
            tell(list.save());
        }
        QCOMPARE(added.readWebIni(), appended);
        QCOMPARE(rowsAfterStart(added), values);
        QVERIFY(m_messages.isEmpty());
    }

    // Editors here save UTF-8: such a file is read as UTF-8 and stays UTF-8 (with its mark,
    // when it had one) through appends and rewrites; anything else is GB18030 as before.
    void fileEncoding_data()
    {
        using E = SiteFile::Encoding;
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<SiteFile::Encoding>("encoding");

        const QStringList chinese{QStringLiteral("新闻中心"), "http://news.example/",
                                  QStringLiteral("版权所有")};
        const QByteArray utf8 = "\"" + chinese.at(0).toUtf8() +
                                "\"\r\n\"http://news.example/\"\r\n\"" + chinese.at(2).toUtf8() +
                                "\"\r\n";
        QTest::newRow("UTF-8 without mark") << utf8 << chinese << E::Utf8;
        QTest::newRow("UTF-8 with mark")
            << QByteArray("\xEF\xBB\xBF") + utf8 << chinese << E::Utf8WithBom;
        // The last line has no line end here, so the append made by the test must finish that line
        // before the new site can start.
        QTest::newRow("UTF-8 with mark, LF only, unquoted")
            << QByteArray("\xEF\xBB\xBF") + chinese.join(QLatin1Char('\n')).toUtf8() << chinese
            << E::Utf8WithBom;
        QTest::newRow("GB18030") << SiteFile::serialize(chinese) << chinese << E::Gb18030;
        // Everything before the last value is ASCII, so a detection that looked just at the start
        // of the file would miss the bytes that decide.
        QTest::newRow("GB18030 that is not UTF-8 only at the end")
            << QByteArray("\"a\"\r\n\"u\"\r\n\"") + SiteFile::encode(QStringLiteral("关键词")) +
                   "\"\r\n"
            << QStringList{"a", "u", QStringLiteral("关键词")} << E::Gb18030;
        // ASCII bytes are the same in both encodings. The expected answer is GB18030, which means
        // that Chinese text added later to such a file is written in GB18030.
        QTest::newRow("plain ASCII") << QByteArray("\"a\"\r\n\"http://a.example/\"\r\n\"k\"\r\n")
                                     << QStringList{"a", "http://a.example/", "k"} << E::Gb18030;
        // Files valid both ways. "茅台" in GB18030 is C3 A9 CC A8, two-byte UTF-8 for "ę́":
        // GB18030, as Chinese in UTF-8 would take three bytes a character.
        QTest::newRow("GB18030 that is also valid UTF-8")
            << QByteArray("\"\xC3\xA9\xCC\xA8\"\r\n\"u\"\r\n\"k\"\r\n")
            << QStringList{QStringLiteral("茅台"), "u", "k"} << E::Gb18030;
        // The first value fits both encodings, as in the row above; here a Chinese character of
        // three bytes stands in the same file, and the expected answer is UTF-8.
        QTest::newRow("GB18030 pairs that are valid UTF-8, with a Chinese UTF-8 character")
            << QByteArray("\"\xC3\xA9\"\r\n\"u\"\r\n\"") + QStringLiteral("关").toUtf8() + "\"\r\n"
            << QStringList{QStringLiteral("\u00E9"), "u", QStringLiteral("关")} << E::Utf8;
        // Without the mark, a file with nothing but two-byte sequences counts as GB18030; the mark
        // settles it as UTF-8.
        QTest::newRow("two-byte UTF-8 only, with a mark")
            << QByteArray("\xEF\xBB\xBF\"caf\xC3\xA9\"\r\n\"u\"\r\n\"k\"\r\n")
            << QStringList{QStringLiteral("caf\u00E9"), "u", "k"} << E::Utf8WithBom;
        // 0x80 cannot start a character in UTF-8, so the file is not valid UTF-8.
        QTest::newRow("euro byte is GB18030")
            << QByteArray("\"\x80\"\r\n\"u\"\r\n\"k\"\r\n")
            << QStringList{QStringLiteral("\u20AC"), "u", "k"} << E::Gb18030;
    }

    // Takes each file through detection, load, append and edit, and checks the bytes after the
    // append and after the rewrite.
    void fileEncoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, values);
        QFETCH(SiteFile::Encoding, encoding);

        QCOMPARE(SiteFile::detectEncoding(bytes), encoding);
        TestFolder folder;
        folder.writeWebIni(bytes);
        SiteList list(folder.path());
        tell(list.load());
        QCOMPARE(storedCells(list), values);

        // An added site goes in the file's own encoding.
        const QStringList added{QStringLiteral("乙站"), "http://b.example/",
                                QStringLiteral("关键")};
        addSites(list, added);
        QCOMPARE(rowsAfterStart(folder), values + added);
        const QByteArray afterAdd = folder.readWebIni();
        // An append adds behind what is there: quoting, line ends and mark of the existing part
        // stay as they were.
        QVERIFY(afterAdd.startsWith(bytes));
        // The added bytes are judged on their own. For a file with a mark the expected answer is
        // plain Utf8, because the mark stands at the front of the file and must not be repeated
        // before an appended site.
        QCOMPARE(SiteFile::detectEncoding(afterAdd.mid(bytes.size())),
                 encoding == SiteFile::Encoding::Gb18030 ? SiteFile::Encoding::Gb18030
                                                         : SiteFile::Encoding::Utf8);

        // A rewrite keeps the encoding and the mark.
        tell(list.editSite(list.table()->at(1), values.at(0) + QStringLiteral("网"), values.at(1),
                           values.at(2)));
        QStringList edited = values + added;
        edited[0] += QStringLiteral("网");
        // The rewrite brings the file into the form serialize gives, with quotes and CR LF, even
        // when it was unquoted with LF before; the encoding and the mark are all it takes over.
        QCOMPARE(folder.readWebIni(), SiteFile::serialize(edited, encoding));
        QCOMPARE(rowsAfterStart(folder), edited);
        QVERIFY(m_messages.isEmpty());
    }

    // An empty file given the mark by an editor keeps it through the first append.
    void markKeptOnFirstAppend()
    {
        TestFolder folder;
        folder.writeWebIni("\xEF\xBB\xBF");
        SiteList list(folder.path());
        tell(list.load());
        addSites(list, {QStringLiteral("甲"), "u", "k"});
        // The mark is the sole hint to the encoding in this file. 甲 must be written as E7 94 B2
        // and not as the GB18030 pair BC D7, and no second mark may appear.
        QCOMPARE(folder.readWebIni(), QByteArray("\xEF\xBB\xBF\"") + QStringLiteral("甲").toUtf8() +
                                          "\"\r\n\"u\"\r\n\"k\"\r\n");
        QVERIFY(m_messages.isEmpty());
    }

    // A delete is taken back: the rows return where they were, with their state, and the
    // file is rewritten; every rewrite keeps the file it replaced as web.ini.bak.
    void undoDelete_data()
    {
        QTest::addColumn<QList<int>>("ticked");
        QTest::addColumn<int>("single"); // a row deleted on its own, ticked or not; 0: the ticked
        QTest::newRow("all ticked") << QList<int>{1, 2, 3, 4, 5} << 0;
        QTest::newRow("first and last") << QList<int>{1, 5} << 0;
        QTest::newRow("middle ones") << QList<int>{2, 3, 4} << 0;
        // Row 3 goes through removeRow while the others are ticked; their ticks must neither
        // delete them nor get lost.
        QTest::newRow("one row, unticked, others ticked") << QList<int>{1, 2, 4, 5} << 3;
        QTest::newRow("last row alone") << QList<int>{} << 5;
    }

    // Deletes either the ticked rows or one single row, takes the delete back, and compares table,
    // web.ini and web.ini.bak after each of the two steps.
    void undoDelete()
    {
        QFETCH(QList<int>, ticked);
        QFETCH(int, single);
        TestFolder folder;
        QStringList values;
        for (int i = 1; i <= 5; ++i)
            values << QStringLiteral("站%1").arg(i) << QStringLiteral("http://s%1.example/").arg(i)
                   << QStringLiteral("k%1").arg(i);
        folder.writeWebIni(SiteFile::serialize(values));
        const QByteArray before = folder.readWebIni();
        SiteList list(folder.path());
        tell(list.load());
        SiteTable* table = list.table();
        for (const int r : ticked)
            table->setChecked(r, true);
        // Holds on to one row and gives it a counter that web.ini does not store. If the undo
        // built the row anew from the stored values, both the identity and the counter checked
        // below would be lost.
        const SiteRowRef kept = table->at(single == 0 ? 1 : single);
        SiteCounters counters;
        counters.normal = 7;
        table->applyOutcome(kept, kept->outcome, counters);

        // For "first and last" this is 2, so 3 sites must remain and 2 can be taken back; a single
        // row counts as 1 whatever is ticked.
        const int count = single == 0 ? static_cast<int>(ticked.size()) : 1;
        tell(single == 0 ? list.removeChecked() : list.removeRow(table->at(single)));
        QCOMPARE(list.siteCount(), 5 - count);
        QCOMPARE(list.undoableCount(), count);
        const QString backup = folder.webIni() + QStringLiteral(".bak");
        // The file is compared with its contents before the delete, as the backup holds what the
        // rewrite replaced.
        QCOMPARE(readAll(backup), before);
        const QByteArray afterDelete = folder.readWebIni();
        QCOMPARE(rowsAfterStart(folder), list.values());

        tell(list.undoRemove());
        QCOMPARE(list.values(), values);
        QCOMPARE(folder.readWebIni(), before);
        // The undo is a rewrite as well, so the backup moves on one step and now holds the list
        // without the deleted sites.
        QCOMPARE(readAll(backup), afterDelete);
        QCOMPARE(list.undoableCount(), 0);
        // With nothing deleted singly, kept is row 1, and rows such as "middle ones" do not delete
        // it; the check is made just where the held row really went away and came back.
        if (single != 0 || ticked.contains(1)) {
            QCOMPARE(table->at(single == 0 ? 1 : single), kept);
            QCOMPARE(kept->counters.normal, 7);
        }
        // A row deleted by its tick comes back ticked, and the single row 3 comes back unticked
        // among its ticked neighbours.
        for (int r = 1; r <= 5; ++r)
            QCOMPARE(table->isChecked(r), ticked.contains(r));
        // Nothing left to take back.
        tell(list.undoRemove());
        // An undo with nothing to take back changes no rows and is not an error, as the empty
        // message list shows.
        QCOMPARE(list.values(), values);
        QVERIFY(m_messages.isEmpty());
    }

    // An undo the file cannot take leaves the rows deleted, and can be tried again.
    void failedUndoCanBeRetried()
    {
        TestFolder folder;
        const QStringList values{"a", "u1", "k1", "b", "u2", "k2", "c", "u3", "k3"};
        folder.writeWebIni(SiteFile::serialize(values));
        SiteList list(folder.path());
        tell(list.load());
        list.table()->setChecked(2, true);
        tell(list.removeChecked());
        const QByteArray afterDelete = folder.readWebIni();

        // Refuses every write, unlike failOnCall, so no attempt within the undo can get through.
        SiteFile::setWriteHook([](qint64) { return false; });
        const Result<void> failed = list.undoRemove();
        QVERIFY(!failed.ok());
        QCOMPARE(failed.error().kind, SiteFile::ErrorKind::DiskFull);
        // The table must agree with the file: while the restored rows cannot be stored they may
        // not be shown either.
        QCOMPARE(list.values(), (QStringList{"a", "u1", "k1", "c", "u3", "k3"}));
        QCOMPARE(folder.readWebIni(), afterDelete);
        // The deleted row stays available for another undo; losing it here would lose the site for
        // good as far as the list is concerned.
        QCOMPARE(list.undoableCount(), 1);

        SiteFile::setWriteHook({});
        tell(list.undoRemove());
        QCOMPARE(list.values(), values);
        QCOMPARE(rowsAfterStart(folder), values);
        QVERIFY(m_messages.isEmpty());
    }

    // A file whose last site lacks values is read with them empty, and the list says so.
    void incompleteLastSite_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("incomplete");
        QTest::newRow("complete") << QByteArray("\"a\"\r\n\"u\"\r\n\"k\"\r\n") << false;
        QTest::newRow("empty") << QByteArray() << false;
        // Four values make one whole site and a second one that has just its name.
        QTest::newRow("one value over")
            << QByteArray("\"a\"\r\n\"u\"\r\n\"k\"\r\n\"b\"\r\n") << true;
        QTest::newRow("keyword missing") << QByteArray("\"a\"\r\n\"u\"\r\n") << true;
    }

    // An incomplete site is no load error: the result is ok and carries a flag, so the caller can
    // tell the user about it.
    void incompleteLastSite()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, incomplete);
        TestFolder folder;
        folder.writeWebIni(bytes);
        SiteList list(folder.path());
        const Result<SiteList::Loaded> loaded = list.load();
        QVERIFY(loaded.ok());
        QCOMPARE(loaded->incompleteLastSite, incomplete);
    }

    // Pins down the stored format byte by byte: each value on its own line, in quotes, ended by CR
    // LF, with inner quotes doubled and no header or mark.
    void writtenBytes_data()
    {
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("two Chinese sites")
            << QStringList{QStringLiteral("甲"), "u1", "k1", QStringLiteral("乙"), "u2", "k2"}
            << QByteArray(
                   "\"\xBC\xD7\"\r\n\"u1\"\r\n\"k1\"\r\n\"\xD2\xD2\"\r\n\"u2\"\r\n\"k2\"\r\n");
        QTest::newRow("empty keyword")
            << QStringList{"a", "u", ""} << QByteArray("\"a\"\r\n\"u\"\r\n\"\"\r\n");
        QTest::newRow("blanks and comma kept")
            << QStringList{" a ", "u,v", "k "} << QByteArray("\" a \"\r\n\"u,v\"\r\n\"k \"\r\n");
        // The value id="beian" has each inner quote doubled and is then wrapped in quotes, so it
        // ends in three quotes: two for the inner one and one that closes the value.
        QTest::newRow("double quote doubled")
            << QStringList{"x", "u", "id=\"beian\""}
            << QByteArray("\"x\"\r\n\"u\"\r\n\"id=\"\"beian\"\"\"\r\n");
        // U+1F600 lies 62976 above U+10000, and 62976 = 4 * 12600 + 9 * 1260 + 123 * 10 + 6. Added
        // to the starting bytes 90 30 81 30 this gives 94 39 FC 36.
        QTest::newRow("outside code page 936")
            << QStringList{QStringLiteral("😀"), QStringLiteral("𠀀"), "k"}
            << QByteArray("\"\x94\x39\xFC\x36\"\r\n\"\x95\x32\x82\x36\"\r\n\"k\"\r\n");
        QTest::newRow("no sites") << QStringList{} << QByteArray();
        // The byte literal is split after \x80 because a hex escape takes in every hex digit that
        // follows; joined, \x801 would be read as one number.
        QTest::newRow("euro sign as in code page 936")
            << QStringList{QStringLiteral("€"), "u", QStringLiteral("价格€1")}
            << QByteArray("\"\x80\"\r\n\"u\"\r\n\"\xBC\xDB\xB8\xF1\x80"
                          "1\"\r\n");
    }

    // Reaches the same bytes in two ways, first by appends to a file that did not exist, then by a
    // save over other contents.
    void writtenBytes()
    {
        QFETCH(QStringList, values);
        QFETCH(QByteArray, bytes);

        TestFolder folder;
        SiteList list(folder.path());
        tell(list.load());
        addSites(list, values);
        QCOMPARE(folder.readWebIni(), bytes);

        // Changes the file behind the back of the loaded list. save must write what the table
        // holds and leave nothing of the old contents, even for the row with no sites, where zero
        // bytes are expected.
        folder.writeWebIni("\"stale\"\r\n");
        tell(list.save());
        QCOMPARE(folder.readWebIni(), bytes);
        QVERIFY(m_messages.isEmpty());
    }

    // Commas and line ends both separate values, and sites are formed by counting values in
    // threes, not by lines. The rows give each file with the values the table must show for it.
    void handMadeFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("three values on one line") << QByteArray("\"\xBC\xD7\",\"u1\",\"k1\"\r\n")
                                                  << QStringList{QStringLiteral("甲"), "u1", "k1"};
        QTest::newRow("LF line ends") << QByteArray("\"a\"\n\"b\"\n\"c\"\n\"d\"\n\"e\"\n\"f\"\n")
                                      << QStringList{"a", "b", "c", "d", "e", "f"};
        // The fourth value starts a second site, whose address and keyword are filled with empty
        // strings.
        QTest::newRow("four values") << QByteArray("\"a\"\r\n\"b\"\r\n\"c\"\r\n\"d\"\r\n")
                                     << QStringList{"a", "b", "c", "d", "", ""};
        // The comma and the line end after the open quote become part of the value, as nothing
        // closes it.
        QTest::newRow("unterminated quote runs to the end")
            << QByteArray("\"a\"\r\n\"b\"\r\n\"c,\r\nd") << QStringList{"a", "b", "c,\r\nd"};
        // If blank lines were skipped, "c" would move up from the keyword to the address and every
        // later value would shift with it.
        QTest::newRow("blank line is an empty value")
            << QByteArray("\"a\"\r\n\r\n\"c\"\r\n") << QStringList{"a", "", "c"};
        // Blanks around an unquoted value are kept, so the keyword is " k1 " and not "k1".
        QTest::newRow("unquoted values")
            << QByteArray("\xBC\xD7,http://x.example/, k1 \r\n")
            << QStringList{QStringLiteral("甲"), "http://x.example/", " k1 "};
        QTest::newRow("no line end after the last value")
            << QByteArray("\"a\"\r\n\"b\"\r\n\"c\"") << QStringList{"a", "b", "c"};
        QTest::newRow("comma inside quotes")
            << QByteArray("\"a,b\",\"u\",\"k\"\r\n") << QStringList{"a,b", "u", "k"};
        // Within quotes a pair of quotes stands for one: \"id=\"\"x\"\"\" reads as id=\"x\", four
        // quotes read as a single quote, and two quotes are an empty value.
        QTest::newRow("doubled quotes") << QByteArray("\"id=\"\"x\"\"\",\"\"\"\",\"\"\r\n")
                                        << QStringList{"id=\"x\"", "\"", ""};
        // A character cut off at the very end reads the same whether the
        // file ends there or a site is appended after it.
        QTest::newRow("four-byte character cut off at the end")
            << QByteArray("\"a\"\r\n\"b\"\r\n\"c\xB3\x30")
            << QStringList{"a", "b", QStringLiteral("c\uFFFD0")};

        QByteArray many;
        QStringList manyRows;
        for (int i = 1; i <= 12; ++i) {
            many += QStringLiteral("\"site%1\"\r\n\"u%1\"\r\n\"k%1\"\r\n").arg(i).toLatin1();
            manyRows << QStringLiteral("site%1").arg(i) << QStringLiteral("u%1").arg(i)
                     << QStringLiteral("k%1").arg(i);
        }
        QTest::newRow("more than 30 values") << many << manyRows;
    }

    void handMadeFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, rows);

        TestFolder folder;
        folder.writeWebIni(bytes);
        // The old time is set before the load, so the comparison further down notices a load that
        // writes the file, even with the same bytes.
        setModified(folder.webIni(), kOldTime);
        SiteList list(folder.path());
        // The spy has to be connected before load, since the signal comes during it.
        QSignalSpy inserted(list.table(), &SiteTable::rowsInserted);
        tell(list.load());
        QCOMPARE(storedCells(list), rows);
        // The whole list is announced at once, and each row knows its place.
        QCOMPARE(inserted.count(), 1);
        // The two arguments are the first and the last new row, so one signal covers 1 to
        // siteCount.
        QCOMPARE(inserted.at(0).at(0).toInt(), 1);
        QCOMPARE(inserted.at(0).at(1).toInt(), list.siteCount());
        for (int r = 1; r <= list.siteCount(); ++r) {
            QVERIFY(!list.table()->isChecked(r));
            QCOMPARE(list.table()->numberOf(list.table()->at(r)), r);
        }
        QCOMPARE(folder.readWebIni(), bytes);
        QCOMPARE(modified(folder.webIni()), kOldTime);
        QVERIFY(m_messages.isEmpty());

        // A site added to the hand-made file comes back after what was read.
        tell(list.addSite(QStringLiteral("丙"), QStringLiteral("u,9"), QStringLiteral("k\"9")));
        // Reads through a second list, so the order comes from the file. For the row with the
        // unterminated quote this works only if the append closes the open value first; otherwise
        // the new site would be read as part of it.
        SiteList reread(folder.path());
        tell(reread.load());
        QStringList expected = rows;
        while (expected.size() % 3 != 0)
            expected << QString();
        expected << QStringLiteral("丙") << QStringLiteral("u,9") << QStringLiteral("k\"9");
        QCOMPARE(storedCells(reread), expected);
        QVERIFY(m_messages.isEmpty());
    }

    // The lines before the last are decoded apart from it; broken characters
    // at line ends must read as they do when the decoder takes the whole
    // file (with a line feed after it) in one call.
    void brokenCharactersReadAsInOneCall_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("lead byte before a line end")
            << QByteArray("\"\xB3\"\r\n\"\xB3\r\n\"k\"\r\n\"a\"\r\n");
        QTest::newRow("lead byte before a lone line feed")
            << QByteArray("\"a\xD5\n\"u\"\n\"k\"\n\"b\"\n");
        QTest::newRow("four-byte start before a line end")
            << QByteArray("\"a\x81\x30\r\n\x81\x30\x81\n\"k\"\n");
        // The line feed stands where the third byte of the character should be, so the character
        // is broken and the line break must still count as the decoder sees it.
        QTest::newRow("line end inside a four-byte character")
            << QByteArray("\"a\x81\x30\n\x30\"\r\n\"u\"\r\n\"k\"\r\n");
        QTest::newRow("0xFF before a line end") << QByteArray("\"\xFF\"\r\n\"\xFF\n\"k\xFF");
        QTest::newRow("cut off at the end, no line end before it")
            << QByteArray("\"a\",\"b\",\"c\xB3\x30");
        QTest::newRow("cut off at the end of the last line")
            << QByteArray("\"a\"\r\n\"b\"\r\n\"c\xB3");
        QTest::newRow("ends with a line end") << QByteArray("\"\xBC\xD7\"\r\n\"\xD2\"\r\n");
        QTest::newRow("only line ends") << QByteArray("\r\n\n\r\n");
    }

    void brokenCharactersReadAsInOneCall()
    {
        QFETCH(QByteArray, bytes);

        // The reference is Qt's own decoder run once over the whole input. None of the rows
        // contains the byte 0x80, which SiteFile reads differently from plain GB18030.
        QStringDecoder decoder("GB18030");
        QVERIFY(decoder.isValid());
        // The added line feed makes the decoder finish an incomplete character at the end; without
        // it those bytes could be held back, waiting for more input.
        QString whole = decoder.decode(bytes + '\n');
        // Takes off the line feed added for the decoder, so that the text of the input alone is
        // compared.
        whole.chop(1);
        QCOMPARE(SiteFile::decode(bytes), whole);
    }

    // Code page 936 has the euro sign as the lone byte 0x80, which GB18030 leaves out; the same
    // byte as the second of two stays part of its character.
    // A site a Linux editor appended in UTF-8 to a GB18030 file reads as it
    // was typed, and so does GB18030 text whose bytes happen to be valid
    // UTF-8; a save writes the whole file in GB18030.
    void utf8ValuesInGb18030File_data()
    {
        // The two columns say what the text is and in which encoding its bytes are put into the
        // file; the expected reading is the same text either way.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("typedInUtf8");

        const QStringList utf8{
            u"县交通运输局"_s,
            u"中"_s,
            u"中文"_s,
            u"教育局"_s,
            u"欢迎光临"_s,
            u"版权所有 © 2024"_s,
            u"首页 - 某某县人民政府"_s,
            u"「通知公告」"_s,
        };
        for (const QString& t : utf8)
            QTest::addRow("UTF-8 %s", qPrintable(t)) << t << true;
        // Each of these in GB18030 is also valid UTF-8 ("站" is D5 BE, U+057E;
        // "榈标邯" reads as a CJK character and a Hangul syllable).
        const QStringList gb{
            u"站"_s,   u"茅台"_s, u"学校"_s, u"小学"_s,   u"图片"_s,         u"系统"_s,
            u"录取"_s, u"农业"_s, u"史志"_s, u"榈标邯"_s, u"县交通运输局"_s,
        };
        // 县交通运输局 stands in both lists, so the same name is tried once in each encoding and must
        // read the same.
        for (const QString& t : gb)
            QTest::addRow("GB18030 %s", qPrintable(t)) << t << false;
    }
    // Puts a site behind one stored in GB18030 and checks that each value is read in the encoding
    // it was typed in, while the file as a whole still counts as GB18030.
    void utf8ValuesInGb18030File()
    {
        QFETCH(QString, text);
        QFETCH(bool, typedInUtf8);

        TestFolder folder;
        const QStringList before{u"县人民政府"_s, u"http://127.0.0.1/"_s, u"政府"_s};
        QByteArray bytes = SiteFile::serialize(before);
        const QByteArray typed = typedInUtf8 ? text.toUtf8() : SiteFile::encode(text);
        // As an editor appends a site: each value on a line of its own.
        bytes += "\"" + typed + "\"\n\"http://127.0.0.1/x\"\n\"" + typed + "\"\n";
        folder.writeWebIni(bytes);

        SiteFile file(folder.webIni());
        const Result<QStringList> values = file.load();
        QVERIFY(values.ok());
        const QStringList expected = before + QStringList{text, u"http://127.0.0.1/x"_s, text};
        QCOMPARE(values.value(), expected);
        QCOMPARE(file.encoding(), SiteFile::Encoding::Gb18030);
        // Indexes count values, not sites, from 0. The first site takes 0 to 2, so the text stands
        // at 3 and 5; the address at 4 is ASCII and is not reported.
        QCOMPARE(file.lastLoadUtf8Values(),
                 (typedInUtf8 ? QList<qsizetype>{3, 5} : QList<qsizetype>{}));

        QVERIFY(file.save(values.value()).ok());
        QCOMPARE(folder.readWebIni(), SiteFile::serialize(expected));
    }

    // A list that is UTF-8 whole stays UTF-8, as before: the values are not
    // judged one by one.
    void wholeUtf8FileStaysUtf8()
    {
        TestFolder folder;
        // 学校 and 站 are texts whose GB18030 bytes are also valid UTF-8, as the rows of the test
        // above have it; here they are stored as UTF-8.
        const QStringList values{u"学校"_s, u"http://127.0.0.1/"_s, u"站"_s};
        QByteArray bytes;
        for (const QString& v : values)
            bytes += "\"" + v.toUtf8() + "\"\r\n";
        folder.writeWebIni(bytes);
        SiteFile file(folder.webIni());
        const Result<QStringList> read = file.load();
        QVERIFY(read.ok());
        QCOMPARE(read.value(), values);
        QCOMPARE(file.encoding(), SiteFile::Encoding::Utf8);
        QVERIFY(file.lastLoadUtf8Values().isEmpty());
    }

    // Through the list: the start names the sites read as UTF-8 and writes
    // the file in GB18030 at once; a delete and its undo keep the text.
    void utf8SiteThroughTheList()
    {
        TestFolder folder;
        const QStringList gbSite{u"县人民政府"_s, u"http://127.0.0.1/"_s, u"政府"_s};
        const QStringList utf8Site{u"县交通运输局"_s, u"http://127.0.0.1/jt"_s, u"交通"_s};
        QByteArray bytes = SiteFile::serialize(gbSite);
        for (const QString& v : utf8Site)
            bytes += "\"" + v.toUtf8() + "\"\n";
        folder.writeWebIni(bytes);
        // The same two sites with all values in GB18030, which is what load has to leave on the
        // disk.
        const QByteArray gbWhole = SiteFile::serialize(gbSite + utf8Site);
        {
            SiteList list(folder.path());
            const Result<SiteList::Loaded> loaded = list.load();
            QVERIFY(loaded.ok());
            // The site is named once, though both its name and its keyword were in UTF-8.
            QCOMPARE(loaded->utf8Sites, QStringList{u"县交通运输局"_s});
            QVERIFY(!loaded->utf8NotRewritten);
            QCOMPARE(folder.readWebIni(), gbWhole);
            QCOMPARE(list.table()->at(2)->name, u"县交通运输局"_s);
            list.table()->setChecked(2, true);
            QVERIFY(list.removeChecked().ok());
            QVERIFY(list.undoRemove().ok());
            // Delete and undo rewrite the file twice from the table, and the converted text must
            // survive both.
            QCOMPARE(folder.readWebIni(), gbWhole);
        }
        SiteList again(folder.path());
        const Result<SiteList::Loaded> loaded = again.load();
        QVERIFY(loaded.ok());
        // The first load has converted the file, so the next start finds nothing more to report.
        QVERIFY(loaded->utf8Sites.isEmpty());
        QCOMPARE(again.table()->at(2)->keyword, u"交通"_s);
    }

    // On a real full disk an edit leaves web.ini byte for byte, says the disk
    // is full, and the row keeps its old values.
    void fullDiskKeepsSiteFile_data()
    {
        QTest::addColumn<qint64>("freeBytes");
        QTest::newRow("no room") << 0LL;
        QTest::newRow("room for part of the file") << SmallDisk::kPage;
    }
    void fullDiskKeepsSiteFile()
    {
        QFETCH(qint64, freeBytes);
        SmallDisk disk(1024 * 1024);
        // Needs a small disk of its own; where that cannot be set up the test is skipped with the
        // reason given.
        if (!disk.mounted())
            QSKIP(qPrintable(disk.reason()));
        QStringList values;
        for (int i = 0; i < 200; ++i)
            values << u"县政府网站%1"_s.arg(i) << u"http://127.0.0.1/%1"_s.arg(i) << u"政府"_s;
        const QString path = disk.filePath(u"web.ini"_s);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(SiteFile::serialize(values));
        }
        const QByteArray before = SiteFile::serialize(values);
        SiteList list(disk.path());
        QVERIFY(list.load().ok());
        // The disk is filled after the load, so the edit is the first operation that runs short of
        // room.
        QVERIFY(disk.fill(freeBytes));
        const Result<void> edited =
            list.editSite(list.table()->at(1), u"新名字"_s, u"http://127.0.0.1/new"_s, u"新"_s);
        // Reads the file on the disk itself, since the list could show the old values while the
        // file was damaged.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        QVERIFY(!edited.ok());
        QCOMPARE(edited.error().kind, ErrorKind::DiskFull);
        // The names count from 0 and the rows from 1, so row 1 holds number 0.
        QCOMPARE(list.table()->at(1)->name, u"县政府网站0"_s);
    }

    void euroSign_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("values");
        QTest::newRow("lone 0x80") << QByteArray("\"\x80\"\r\n\"u\"\r\n\"\x80"
                                                 "5\"\r\n")
                                   << QStringList{QStringLiteral("€"), "u", QStringLiteral("€5")};
        // After a lead byte such as 0x81 or 0xFE, the byte 0x80 completes a two-byte character and
        // must not turn into a euro sign.
        QTest::newRow("0x80 as a second byte")
            << QByteArray("\"\x81\x80\"\r\n\"\xFE\x80\"\r\n\"k\"\r\n")
            << QStringList{QStringLiteral("\u4E90"), QStringLiteral("\u4723"), "k"};
        // BC D7 is 甲, 80 a euro sign, 94 39 FC 36 the emoji, and 80 80 two euro signs. Finding the
        // lone bytes takes a walk from character to character; replacing each 0x80 by itself would
        // not do.
        QTest::newRow("beside two- and four-byte characters")
            << QByteArray(
                   "\"\xBC\xD7\x80\x94\x39\xFC\x36\x80\x80\"\r\n\"\x80\xD2\xD2\"\r\n\"\"\r\n")
            << QStringList{QStringLiteral("甲€😀€€"), QStringLiteral("€乙"), ""};
        QTest::newRow("unquoted, last byte of the file")
            << QByteArray("a,u,\x80") << QStringList{"a", "u", QStringLiteral("€")};
    }

    void euroSign()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, values);

        TestFolder folder;
        folder.writeWebIni(bytes);
        QCOMPARE(rowsAfterStart(folder), values);
        {
            SiteList list(folder.path());
            tell(list.load());
            tell(list.save());
        }
        const QByteArray rewritten = folder.readWebIni();
        // The unquoted row has no final line end and is put into the standard form by the rewrite,
        // so equal bytes are expected just for the other rows, which have that form already.
        if (bytes.endsWith("\r\n"))
            QCOMPARE(rewritten, bytes);
        QCOMPARE(rewritten, SiteFile::serialize(values));
        QVERIFY(!rewritten.contains("\x84\x31\xA4\x37")); // no replacement character
        QCOMPARE(rowsAfterStart(folder), values);
        QVERIFY(m_messages.isEmpty());
    }

    void errorKindOfSystemError_data()
    {
        QTest::addColumn<int>("errnoValue");
        QTest::addColumn<QFileDevice::FileError>("fileError");
        QTest::addColumn<SiteFile::ErrorKind>("kind");
        using K = SiteFile::ErrorKind;
        QTest::newRow("EACCES") << EACCES << QFileDevice::OpenError << K::PermissionDenied;
        QTest::newRow("EPERM") << EPERM << QFileDevice::RenameError << K::PermissionDenied;
        QTest::newRow("ENOSPC") << ENOSPC << QFileDevice::WriteError << K::DiskFull;
        // A used-up quota counts as a full disk, since the write fails for lack of room in both
        // cases.
        QTest::newRow("EDQUOT") << EDQUOT << QFileDevice::WriteError << K::DiskFull;
        QTest::newRow("EROFS") << EROFS << QFileDevice::OpenError << K::ReadOnlyFileSystem;
        QTest::newRow("ENOENT") << ENOENT << QFileDevice::OpenError << K::NotFound;
        QTest::newRow("ENOTDIR") << ENOTDIR << QFileDevice::OpenError << K::NotFound;
        QTest::newRow("EISDIR") << EISDIR << QFileDevice::ReadError << K::IsFolder;
        QTest::newRow("EIO") << EIO << QFileDevice::ReadError << K::Other;
        // From here on errno is 0, and the kind has to come from the Qt file error. In the rows
        // above errno decides, as with EPERM next to RenameError.
        QTest::newRow("no errno, full disk") << 0 << QFileDevice::ResourceError << K::DiskFull;
        QTest::newRow("no errno, permissions")
            << 0 << QFileDevice::PermissionsError << K::PermissionDenied;
        QTest::newRow("no errno, write error") << 0 << QFileDevice::WriteError << K::Other;
        QTest::newRow("no error") << 0 << QFileDevice::NoError << K::None;
    }

    void errorKindOfSystemError()
    {
        QFETCH(int, errnoValue);
        QFETCH(QFileDevice::FileError, fileError);
        QFETCH(SiteFile::ErrorKind, kind);
        QCOMPARE(SiteFile::errorKind(errnoValue, fileError), kind);
    }

    // Each operation on a folder standing where the file should be says so, with the
    // system's own text.
    void folderInPlaceOfTheFile()
    {
        TestFolder folder;
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("web.ini")));
        SiteFile file(folder.webIni());
        const Result<QStringList> loaded = file.load();
        QVERIFY(!loaded.ok());
        QCOMPARE(loaded.error().kind, SiteFile::ErrorKind::IsFolder);
        QCOMPARE(loaded.error().text, qt_error_string(EISDIR));

        const Result<void> appended = file.append({"a", "u", "k"});
        QVERIFY(!appended.ok());
        QCOMPARE(appended.error().kind, SiteFile::ErrorKind::IsFolder);
        QCOMPARE(appended.error().text, qt_error_string(EISDIR));
        const Result<void> saved = file.save({"a", "u", "k"});
        QVERIFY(!saved.ok());
        QCOMPARE(saved.error().kind, SiteFile::ErrorKind::IsFolder);
        // The refused append and save leave no temporary or backup file beside the folder.
        QCOMPARE(otherEntries(folder), QStringList());
    }

    void failedWriteIsAFullDisk()
    {
        TestFolder folder;
        folder.writeWebIni(SiteFile::serialize(sites(1, 1)));
        // Lets the first hook call pass and fails the second, so the save has already begun when
        // it stops. The hook does no more than return false, yet the error has the kind and text
        // of a full disk.
        SiteFile::setWriteHook(failOnCall(1));
        const Result<void> saved = SiteFile(folder.webIni()).save(sites(1, 2));
        QVERIFY(!saved.ok());
        QCOMPARE(saved.error().kind, SiteFile::ErrorKind::DiskFull);
        QCOMPARE(saved.error().text, qt_error_string(ENOSPC));
    }

    // A folder the user may not write to, holding a web.ini the user may write: no new file can
    // go beside it, so edits and deletions rewrite it where it lies.
    void rewriteInFolderWithoutWriteRight_data()
    {
        QTest::addColumn<QStringList>("old");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<int>("failAt");
        QTest::newRow("longer") << sites(1, 1) << sites(1, 3) << -1;
        // Three sites shrink to one, so writing over the start is not enough: the file must be cut
        // to its new length.
        QTest::newRow("shorter: the old tail goes") << sites(1, 3) << sites(2, 2) << -1;
        QTest::newRow("every site deleted") << sites(1, 2) << QStringList() << -1;
        QTest::newRow("fails midway") << sites(1, 3) << sites(5, 6) << 2;
        // Two sites are six values. Calls 0 to 5 come before the values and call 6 after the last,
        // so the file is already longer than before when the failure hits and must be cut back.
        QTest::newRow("fails after the last line, longer") << sites(1, 1) << sites(1, 2) << 6;
        QTest::newRow("fails at once") << sites(1, 2) << sites(1, 1) << 0;
    }

    void rewriteInFolderWithoutWriteRight()
    {
        QFETCH(QStringList, old);
        QFETCH(QStringList, values);
        QFETCH(int, failAt);

        TestFolder folder;
        const QByteArray oldBytes = SiteFile::serialize(old);
        folder.writeWebIni(oldBytes);
        // Taken before the save and compared afterwards: a file replaced by renaming a new one
        // over it would have another inode.
        const ino_t inode = inodeOf(folder.webIni());
        ChildSave saved;
        {
            // The block ends right after the child has finished, which gives the folder its write
            // right back before the results are read and the folder is removed.
            const ReadOnlyFolder locked(folder, kWritableByAll);
            saved = saveAsUser(folder.path(), failAt, values);
        }
        if (!saved.started)
            QSKIP("cannot run the test program as an ordinary user here");
        if (failAt < 0) {
            QCOMPARE(saved.answer, QStringLiteral("ok"));
            QCOMPARE(folder.readWebIni(), SiteFile::serialize(values));
        } else {
            QCOMPARE(saved.answer, answerFor(SiteFile::ErrorKind::DiskFull, ENOSPC));
            // Here the old contents were overwritten in place, so an unchanged file means that the
            // save put the old bytes back after the failure.
            QCOMPARE(folder.readWebIni(), oldBytes);
        }
        QCOMPARE(inodeOf(folder.webIni()), inode);
        QCOMPARE(otherEntries(folder), QStringList());
    }

    void saveRefusedInFolderWithoutWriteRight_data()
    {
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<QString>("answer");
        // Both rows end in EACCES; the kind tells a file that may not be written from a folder in
        // which no file can be made.
        QTest::newRow("read-only file")
            << true << answerFor(SiteFile::ErrorKind::ReadOnlyFile, EACCES);
        QTest::newRow("no file") << false
                                 << answerFor(SiteFile::ErrorKind::PermissionDenied, EACCES);
    }

    void saveRefusedInFolderWithoutWriteRight()
    {
        QFETCH(bool, fileExists);
        QFETCH(QString, answer);

        TestFolder folder;
        const QByteArray oldBytes = SiteFile::serialize(sites(1, 2));
        if (fileExists)
            folder.writeWebIni(oldBytes);
        ChildSave saved;
        {
            // With neither the file nor the folder writable, both ways of saving, a new file or a
            // rewrite in place, are closed.
            const ReadOnlyFolder locked(folder, kReadOnlyForAll);
            saved = saveAsUser(folder.path(), -1, sites(3, 3));
        }
        if (!saved.started)
            QSKIP("cannot run the test program as an ordinary user here");
        QCOMPARE(saved.answer, answer);
        // The refused save may neither remove an existing web.ini nor leave a new one.
        QCOMPARE(folder.hasWebIni(), fileExists);
        if (fileExists)
            QCOMPARE(folder.readWebIni(), oldBytes);
        QCOMPARE(otherEntries(folder), QStringList());
    }

    void missingFileIsCreatedEmpty()
    {
        TestFolder folder;
        SiteList list(folder.path());
        tell(list.load());
        QCOMPARE(list.siteCount(), 0);
        QVERIFY(folder.hasWebIni());
        QCOMPARE(QFileInfo(folder.webIni()).size(), 0);
        QVERIFY(m_messages.isEmpty());
    }

    void zeroByteFileIsNotTouched()
    {
        TestFolder folder;
        folder.writeWebIni({});
        // Bytes alone could not reveal a rewrite of an empty file, as it would be empty again; the
        // time stamp does.
        setModified(folder.webIni(), kOldTime);
        SiteList list(folder.path());
        tell(list.load());
        QCOMPARE(list.siteCount(), 0);
        QCOMPARE(QFileInfo(folder.webIni()).size(), 0);
        QCOMPARE(modified(folder.webIni()), kOldTime);
        QVERIFY(m_messages.isEmpty());
    }

    void unreadableFileIsLeftAlone()
    {
        // A folder in the file's place cannot be opened for reading, not even by root.
        TestFolder folder;
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("web.ini")));
        // The file inside keeps the folder from being empty and shows at the end that nothing was
        // deleted or replaced.
        const QString inside = QDir(folder.webIni()).filePath(QStringLiteral("keep"));
        {
            QFile f(inside);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("kept");
        }

        SiteList list(folder.path());
        tell(list.load());
        QCOMPARE(list.siteCount(), 0);
        // Each failing step adds one message: the load makes 1, the refused add 2 and the save 3.
        QCOMPARE(m_messages.size(), 1);

        // Later writes fail too; the operator hears of each, and the table
        // does not keep a change that the file could not take.
        tell(list.addSite(QStringLiteral("甲"), "u1", "k1"));
        QCOMPARE(m_messages.size(), 2);
        QCOMPARE(list.siteCount(), 0);
        tell(list.save());
        QCOMPARE(m_messages.size(), 3);

        QVERIFY(QFileInfo(folder.webIni()).isDir());
        QFile f(inside);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("kept"));
        QCOMPARE(otherEntries(folder), QStringList());
    }

    void deletingEverySiteLeavesZeroBytes()
    {
        TestFolder folder;
        folder.writeWebIni(SiteFile::serialize({"a", "u1", "k1", "b", "u2", "k2"}));
        {
            SiteList list(folder.path());
            tell(list.load());
            // Row 1 is removed twice because the second site moves up to row 1 after the first
            // call.
            list.table()->remove(1);
            list.table()->remove(1);
            tell(list.save());
        }
        // A list without sites is stored as an empty file; web.ini itself must stay.
        QVERIFY(folder.hasWebIni());
        QCOMPARE(folder.readWebIni(), QByteArray());
        QCOMPARE(rowsAfterStart(folder), QStringList());
        QVERIFY(m_messages.isEmpty());
    }

    void appendAfterFileRemoved()
    {
        TestFolder folder;
        folder.writeWebIni("\"a\"\r\n\"u1\"\r\n\"k1\"\r\n");
        SiteList list(folder.path());
        tell(list.load());
        QVERIFY(QFile::remove(folder.webIni()));
        tell(list.addSite(QStringLiteral("乙"), "u2", "k2"));
        // The append creates the file anew with the added site alone. The first site is still in
        // the table, so the two differ until a save writes the whole table.
        QCOMPARE(folder.readWebIni(), QByteArray("\"\xD2\xD2\"\r\n\"u2\"\r\n\"k2\"\r\n"));
        QCOMPARE(list.siteCount(), 2);
        QVERIFY(m_messages.isEmpty());
    }

    // The hand-made files that also seed the fuzzer, and what it found: a file may stop
    // anywhere (mid-line, inside a quote, mid-site, in half a character), and still start-up
    // leaves it alone, a site added comes back after the rows that were read, and a rewrite
    // reads back as the table.
    void handMadeFileReadsBack_data()
    {
        QTest::addColumn<QString>("path");
        // The macro has to be a string literal, since it is joined with the text that follows it
        // at compile time.
        const QDir dir(QStringLiteral(DUVIDAR_TEST_DATA "/sitefiles"));
        const QStringList names = dir.entryList({QStringLiteral("*.ini")}, QDir::Files);
        // Without this check a wrong path would give a table with no rows, and none of the sample
        // files would be tested.
        QVERIFY(!names.isEmpty());
        for (const QString& name : names)
            QTest::newRow(qPrintable(name)) << dir.filePath(name);
    }

    void handMadeFileReadsBack()
    {
        QFETCH(QString, path);
        QFile source(path);
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QByteArray bytes = source.readAll();

        TestFolder folder;
        folder.writeWebIni(bytes);
        QStringList shown;
        {
            SiteList list(folder.path());
            tell(list.load());
            QCOMPARE(folder.readWebIni(), bytes);
            // The comma and the quote in the new values show that quoting is right even behind an
            // unfinished end of file.
            tell(list.addSite(QStringLiteral("乙"), "u,2", "k\"2"));
            shown = storedCells(list);
        }
        QVERIFY(folder.readWebIni().startsWith(bytes));
        QCOMPARE(rowsAfterStart(folder), shown);
        {
            SiteList list(folder.path());
            tell(list.load());
            tell(list.save());
        }
        // serialize without an encoding gives GB18030, so the sample files must be ones detected
        // as that; a file read as UTF-8 would be rewritten in UTF-8 and not match.
        QCOMPARE(folder.readWebIni(), SiteFile::serialize(shown));
        QVERIFY(m_messages.isEmpty());
    }

    // Adding one site calls the hook before each of its three values and once more after the last,
    // so 0 to 3 cover every point at which the append can stop.
    void failedAppendTakesBackItsBytes_data()
    {
        QTest::addColumn<int>("failAt");
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray canonical("\"a\"\r\n\"u1\"\r\n\"k1\"\r\n");
        QTest::newRow("before the name") << 0 << canonical;
        QTest::newRow("before the keyword") << 2 << canonical;
        QTest::newRow("after the keyword") << 3 << canonical;
        // The file ends inside an open quote, which the append has to close before it writes the
        // name. When the next step fails, that closing must be taken back as well.
        QTest::newRow("after completing a hand-made end") << 1 << QByteArray("\"a\",\"u1\",\"k1");
        QTest::newRow("empty file") << 1 << QByteArray();
    }

    void failedAppendTakesBackItsBytes()
    {
        QFETCH(int, failAt);
        QFETCH(QByteArray, bytes);

        TestFolder folder;
        folder.writeWebIni(bytes);
        SiteList list(folder.path());
        tell(list.load());
        const QStringList before = storedCells(list);
        SiteFile::setWriteHook(failOnCall(failAt));
        tell(list.addSite(QStringLiteral("乙"), "u2", "k2"));
        QCOMPARE(m_messages.size(), 1);
        // The new row must not stay in the table when the file did not take it.
        QCOMPARE(list.siteCount(), before.size() / 3);
        QCOMPARE(folder.readWebIni(), bytes);
        QCOMPARE(otherEntries(folder), QStringList());

        // The next add works again on a clean end.
        SiteFile::setWriteHook({});
        // A failed append leaves the list usable: the same object adds the next site without a new
        // load.
        tell(list.addSite(QStringLiteral("丙"), "u3", "k3"));
        QCOMPARE(rowsAfterStart(folder), before + QStringList({QStringLiteral("丙"), "u3", "k3"}));
    }

    // Deleting the first of two sites leaves three values to write, so the hook calls are 0 to 2
    // before the values and 3 after the last.
    void failedRewriteKeepsOldFile_data()
    {
        QTest::addColumn<int>("failAt");
        QTest::newRow("first line") << 0;
        QTest::newRow("second line") << 1;
        QTest::newRow("last line") << 2;
        QTest::newRow("after the last line") << 3;
    }

    void failedRewriteKeepsOldFile()
    {
        QFETCH(int, failAt);

        TestFolder folder;
        const QByteArray old = SiteFile::serialize(
            {QStringLiteral("甲"), "u1", "k1", QStringLiteral("乙"), "u2", "k2"});
        folder.writeWebIni(old);
        SiteList list(folder.path());
        tell(list.load());
        list.table()->setChecked(1, true);
        SiteFile::setWriteHook(failOnCall(failAt));
        tell(list.removeChecked());
        QCOMPARE(m_messages.size(), 1);
        QCOMPARE(folder.readWebIni(), old);
        // A failed rewrite leaves neither its temporary file nor a backup behind, as web.ini was
        // not replaced.
        QCOMPARE(otherEntries(folder), QStringList());
        // The delete is taken back: the table shows what the file holds.
        QCOMPARE(storedCells(list),
                 (QStringList{QStringLiteral("甲"), "u1", "k1", QStringLiteral("乙"), "u2", "k2"}));
    }

    // Offsets are compared with the size of the new contents. Killing at the full size needs a
    // hook call after the last byte; without one the child would return normally and the test
    // would fail.
    void killedRewriteKeepsOldFile_data()
    {
        QTest::addColumn<qint64>("killAt");
        const qint64 total = SiteFile::serialize(largeList()).size();
        QTest::newRow("before the first byte") << qint64(0);
        QTest::newRow("early") << qint64(100);
        QTest::newRow("midway") << total / 2;
        QTest::newRow("every byte written") << total;
    }

    // Starts this program as a child that rewrites web.ini with the large list and is killed on
    // the way, then checks that the old file is still whole and readable.
    void killedRewriteKeepsOldFile()
    {
        QFETCH(qint64, killAt);

        TestFolder folder;
        const QByteArray old = SiteFile::serialize({QStringLiteral("甲"), "u1", "k1"});
        folder.writeWebIni(old);

        const QByteArray fresh = SiteFile::serialize(largeList());
        QProcess child;
        child.start(
            QCoreApplication::applicationFilePath(),
            {QString::fromLatin1(kKilledSaveChild), folder.path(), QString::number(killAt)});
        QVERIFY(child.waitForFinished(60000));
        // On Unix a process ended by a signal is reported as CrashExit, whereas a child that was
        // not killed returns 3 and exits normally.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        const QByteArray report = child.readAllStandardError().trimmed();
        QVERIFY2(report.startsWith("killed at "), report.constData());
        // The prefix "killed at " is 10 characters long, so the number starts at position 10.
        const qint64 killedAt = report.mid(10).toLongLong();
        QVERIFY(killedAt >= killAt && killedAt <= fresh.size());

        QCOMPARE(folder.readWebIni(), old);
        QCOMPARE(rowsAfterStart(folder), (QStringList{QStringLiteral("甲"), "u1", "k1"}));

        // Where the temporary file has a name, what is left of it lies beside web.ini.
        for (const QString& name : otherEntries(folder)) {
            QFile partial(QDir(folder.path()).filePath(name));
            QVERIFY(partial.open(QIODevice::ReadOnly));
            // Whatever was written must be a leading part of the new contents, an empty one
            // included; other bytes would mean that something was written out of order.
            QVERIFY(fresh.startsWith(partial.readAll()));
        }
    }

private:
    // The list g_told points at between init and cleanup.
    QStringList m_messages;
};

// The child modes are handled before Qt Test sees the command line, as it would take their
// arguments for its own. The counts include the program name: flag, folder and offset make 4;
// flag, folder, failing call and values make 5, and an empty list of values still counts as an
// argument.
int main(int argc, char** argv)
{
    if (argc == 4 && qstrcmp(argv[1], kKilledSaveChild) == 0)
        return killedSaveChild(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toLongLong());
    if (argc == 5 && qstrcmp(argv[1], kSaveChild) == 0)
        return saveChild(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt(),
                         QString::fromLocal8Bit(argv[4]));
    // Must exist before the tests run, because they ask it for the path of the executable to start
    // it again.
    QCoreApplication app(argc, argv);
    TestSiteFile test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sitefile.moc"
