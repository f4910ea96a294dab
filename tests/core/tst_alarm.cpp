#include "monitor/AlarmPlayer.h"
#include "monitor/SiteCheck.h"
#include "support/TestFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <memory>

namespace {
// SDL's disk driver writes in real time, so waits are generous; they bound a
// hang, they do not measure speed.
constexpr int kTimeoutMs = 20000;
// A start is compared over fewer frames than the device takes in one buffer:
// should a buffer go out between play() and rewind(), the sound still begins
// with the file's first samples.
constexpr int kStartFrames = 512;
// Two device buffers: once this much of a new sound is out, the device has
// slept at least one period, long enough for an old device to have written.
constexpr int kTwoBuffersFrames = 2048;

QByteArray le16(quint16 v)
{
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray waveFile(int rate, int channels, int bits, const QByteArray& pcm)
{
    const int frameBytes = channels * bits / 8;
    return "RIFF" + le32(36 + pcm.size()) + "WAVEfmt " + le32(16) + le16(1) + le16(channels) +
           le32(rate) + le32(rate * frameBytes) + le16(frameBytes) + le16(bits) + "data" +
           le32(pcm.size()) + pcm;
}

// 16-bit frames numbered from 1, so that no frame is silent and every frame
// tells where in the file it comes from; a second channel carries the negative.
QByteArray ramp16(int frames, int channels)
{
    QByteArray pcm;
    for (int i = 0; i < frames; ++i) {
        const qint16 v = static_cast<qint16>(i + 1);
        pcm += le16(static_cast<quint16>(v));
        if (channels == 2)
            pcm += le16(static_cast<quint16>(-v));
    }
    return pcm;
}

// Unsigned 8-bit frames that never take the silent value 0x80.
QByteArray ramp8(int frames)
{
    QByteArray pcm;
    for (int i = 0; i < frames; ++i)
        pcm += static_cast<char>(0x81 + i % 127);
    return pcm;
}

QByteArray rampWave(int frames)
{
    return waveFile(8000, 1, 16, ramp16(frames, 1));
}

QByteArray pcmOf(const QByteArray& wave)
{
    qsizetype at = 12;
    while (at + 8 <= wave.size()) {
        const quint32 size = qFromLittleEndian<quint32>(wave.constData() + at + 4);
        if (wave.mid(at, 4) == "data")
            return wave.mid(at + 8, size);
        at += 8 + size + (size & 1);
    }
    return {};
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

qint64 sizeOf(const QString& path)
{
    return QFileInfo(path).size();
}

// What a listener hears: the samples from the first audible frame on, in
// whole frames. The device may run silent for a moment before "play".
QByteArray heard(const QByteArray& bytes, int frameBytes = 2, char silence = 0)
{
    const QByteArray silentFrame(frameBytes, silence);
    qsizetype at = 0;
    while (at + frameBytes <= bytes.size() && bytes.mid(at, frameBytes) == silentFrame)
        at += frameBytes;
    return bytes.mid(at, (bytes.size() - at) / frameBytes * frameBytes);
}

// Waits until at least `bytes` of sound have reached the output file.
QByteArray heardOnceAtLeast(const QString& output, qsizetype bytes, int frameBytes = 2,
                            char silence = 0)
{
    // On a time-out the caller's comparison shows how much arrived.
    static_cast<void>(QTest::qWaitFor(
        [&] { return heard(readFile(output), frameBytes, silence).size() >= bytes; }, kTimeoutMs));
    return heard(readFile(output), frameBytes, silence);
}

void soundAlarm(AlarmPlayer& player, const QString& file,
                const QString& deviceType = QStringLiteral("Waveaudio"))
{
    player.stop();
    player.setDeviceType(deviceType);
    player.open(file);
    player.play();
    player.rewind();
}
} // namespace

class Test_alarm : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    // Kept first: once loaded, the audio library stays.
    void audioLibraryLoadedAtFirstOpen();
    void openingDeviceStartsFreshOutput();
    void startsAtFirstSample_data();
    void startsAtFirstSample();
    void playsOnceThenSilence_data();
    void playsOnceThenSilence();
    void newAlarmRestartsSound_data();
    void newAlarmRestartsSound();
    void siteCheckAlarmIsHeardFromStart();
    void unplayableFileIsSilent_data();
    void unplayableFileIsSilent();
    void noSoundDeviceIsSilent_data();
    void noSoundDeviceIsSilent();
    void playFromStartSaysWhyNotHeard_data();
    void playFromStartSaysWhyNotHeard();
    void stepsInAnyOrder_data();
    void stepsInAnyOrder();
    void rewindGoesBackToFirstSample();
    void stopsSound_data();
    void stopsSound();

private:
    // Points SDL's disk driver at a new output file for the next device opened.
    QString useNewOutput();

    QTemporaryDir m_outputs;
    int m_outputCount = 0;
    QString m_output;
};

QString Test_alarm::useNewOutput()
{
    m_output = m_outputs.filePath(QStringLiteral("out%1.raw").arg(++m_outputCount));
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(m_output));
    return m_output;
}

void Test_alarm::initTestCase()
{
    QVERIFY(m_outputs.isValid());
}

void Test_alarm::init()
{
    // Set here as well as by CTest, so that no run ever reaches a sound card.
    qputenv("SDL_AUDIODRIVER", "disk");
    useNewOutput();
}

namespace {
bool audioLibraryMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains("libSDL2");
}
} // namespace

// The audio library and its dozens of dependencies stay out of start-up: a player that has not
// opened a sound yet has not loaded them.
void Test_alarm::audioLibraryLoadedAtFirstOpen()
{
    if (!QFileInfo::exists(QStringLiteral("/proc/self/maps")))
        QSKIP("no /proc here to read the process's libraries from");
    TestFolder folder;
    folder.installAlarm();
    AlarmPlayer player;
    player.stop();
    player.play();
    QVERIFY(!audioLibraryMapped());
    player.open(folder.alarmWav());
    QVERIFY(audioLibraryMapped());
    QVERIFY(player.isOpen());
}

// The other cases rest on this: a device being opened empties its output file
// first, so a file's content is that device's sound alone.
void Test_alarm::openingDeviceStartsFreshOutput()
{
    TestFolder folder;
    const QByteArray wave = rampWave(16000);
    QVERIFY(writeFile(folder.alarmWav(), wave));
    const QByteArray stale(64000, static_cast<char>(0xA5));
    QVERIFY(writeFile(m_output, stale));

    AlarmPlayer player;
    soundAlarm(player, folder.alarmWav());

    const QByteArray start = pcmOf(wave).left(kStartFrames * 2);
    QCOMPARE(heardOnceAtLeast(m_output, start.size()).left(start.size()), start);
    // 0xA5A5 is no ramp frame and not silence; a stale tail would still hold it.
    QVERIFY(!readFile(m_output).contains(QByteArray(2, static_cast<char>(0xA5))));
}

void Test_alarm::startsAtFirstSample_data()
{
    QTest::addColumn<QByteArray>("wave");
    QTest::addColumn<int>("frameBytes");
    QTest::addColumn<int>("silence");

    QTest::newRow("16-bit mono 8 kHz") << rampWave(16000) << 2 << 0;
    QTest::newRow("16-bit stereo 22.05 kHz") << waveFile(22050, 2, 16, ramp16(22050, 2)) << 4 << 0;
    QTest::newRow("8-bit mono 11.025 kHz") << waveFile(11025, 1, 8, ramp8(11025)) << 1 << 0x80;
    QTest::newRow("the siren") << readFile(QStringLiteral(DUVIDAR_ALARM_WAV)) << 2 << 0;
}

void Test_alarm::startsAtFirstSample()
{
    QFETCH(QByteArray, wave);
    QFETCH(int, frameBytes);
    QFETCH(int, silence);
    QVERIFY(!pcmOf(wave).isEmpty());
    TestFolder folder;
    QVERIFY(writeFile(folder.alarmWav(), wave));

    AlarmPlayer player;
    soundAlarm(player, folder.alarmWav());
    QVERIFY(player.isOpen());
    QVERIFY(player.isPlaying());

    const char quiet = static_cast<char>(silence);
    const QByteArray start = heard(pcmOf(wave), frameBytes, quiet).left(kStartFrames * frameBytes);
    const QByteArray out = heardOnceAtLeast(m_output, start.size(), frameBytes, quiet);
    QCOMPARE(out.left(start.size()), start);
    QVERIFY(player.framesPlayed() >= kStartFrames);
}

void Test_alarm::playsOnceThenSilence_data()
{
    QTest::addColumn<QByteArray>("wave");
    QTest::addColumn<int>("frameBytes");
    QTest::addColumn<int>("silence");

    QTest::newRow("16-bit") << rampWave(2400) << 2 << 0;
    QTest::newRow("8-bit") << waveFile(8000, 1, 8, ramp8(2400)) << 1 << 0x80;
}

void Test_alarm::playsOnceThenSilence()
{
    QFETCH(QByteArray, wave);
    QFETCH(int, frameBytes);
    QFETCH(int, silence);
    const QByteArray pcm = pcmOf(wave);
    const qint64 frames = pcm.size() / frameBytes;
    TestFolder folder;
    QVERIFY(writeFile(folder.alarmWav(), wave));

    // Without a rewind, so that every frame handed over is counted exactly once.
    AlarmPlayer player;
    QCOMPARE(player.open(folder.alarmWav()), QString());
    player.play();

    QTRY_VERIFY_WITH_TIMEOUT(!player.isPlaying(), kTimeoutMs);
    QCOMPARE(player.framesPlayed(), frames);
    QVERIFY(player.isOpen());

    const char quiet = static_cast<char>(silence);
    const QByteArray out =
        heardOnceAtLeast(m_output, pcm.size() + kTwoBuffersFrames * frameBytes, frameBytes, quiet);
    QCOMPARE(out.left(pcm.size()), pcm);
    const QByteArray after = out.mid(pcm.size());
    QCOMPARE(after, QByteArray(after.size(), quiet));
    QCOMPARE(player.framesPlayed(), frames);
}

void Test_alarm::newAlarmRestartsSound_data()
{
    QTest::addColumn<QByteArray>("wave");

    QTest::newRow("4 s ramp") << rampWave(32000);
    QTest::newRow("the siren") << readFile(QStringLiteral(DUVIDAR_ALARM_WAV));
}

// Each device gets its own output file, so the second alarm's sound can be
// read apart from the first's and the first can be seen to stop.
void Test_alarm::newAlarmRestartsSound()
{
    QFETCH(QByteArray, wave);
    TestFolder folder;
    QVERIFY(writeFile(folder.alarmWav(), wave));
    const QByteArray start = heard(pcmOf(wave)).left(kStartFrames * 2);

    AlarmPlayer player;
    soundAlarm(player, folder.alarmWav());
    const QString first = m_output;
    QCOMPARE(heardOnceAtLeast(first, kTwoBuffersFrames * 2).left(start.size()), start);
    QVERIFY(player.isPlaying());
    QVERIFY(player.framesPlayed() >= kTwoBuffersFrames);

    const QString second = useNewOutput();
    soundAlarm(player, folder.alarmWav());
    const qint64 firstSize = sizeOf(first);
    QVERIFY(player.isPlaying());

    QCOMPARE(heardOnceAtLeast(second, kTwoBuffersFrames * 2).left(start.size()), start);
    QCOMPARE(sizeOf(first), firstSize);
}

void Test_alarm::siteCheckAlarmIsHeardFromStart()
{
    TestFolder folder;
    folder.installAlarm();
    const QByteArray start = heard(pcmOf(readFile(folder.alarmWav()))).left(kStartFrames * 2);
    QVERIFY(!start.isEmpty());

    AlarmPlayer player;
    player.setObjectName(QStringLiteral("MMControl1"));
    SiteCheck check(nullptr, nullptr, &player);
    check.setAlarmSound(folder.alarmWav());

    AlarmRaised alarm;
    QVERIFY_THROWS_NO_EXCEPTION(check.playAlarm(alarm));
    QVERIFY(alarm.sounded);
    QCOMPARE(player.deviceType(), QStringLiteral("Waveaudio"));
    QCOMPARE(player.fileName(), folder.alarmWav());
    QVERIFY(player.isPlaying());
    const QString first = m_output;
    QCOMPARE(heardOnceAtLeast(first, kTwoBuffersFrames * 2).left(start.size()), start);

    // The next alarm starts the sound again from its start, on the device
    // that is open: closing one would hold the window's thread up to a
    // buffer's time for each site that goes down.
    const qint64 before = sizeOf(first);
    AlarmRaised again;
    QVERIFY_THROWS_NO_EXCEPTION(check.playAlarm(again));
    QVERIFY(again.sounded);
    QVERIFY(player.isPlaying());
    const qint64 wanted = before + 4 * kTwoBuffersFrames * 2;
    QVERIFY(QTest::qWaitFor([&] { return sizeOf(first) >= wanted; }, kTimeoutMs));
    const qsizetype restart = readFile(first).mid(before).indexOf(start);
    QVERIFY2(restart >= 0 && restart <= kTwoBuffersFrames * 2,
             qPrintable(QStringLiteral("restarted %1 bytes after the alarm").arg(restart)));
}

void Test_alarm::unplayableFileIsSilent_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("deviceType");

    const QString wave = QStringLiteral("Waveaudio");
    QByteArray noise(4096, '\0');
    QRandomGenerator noiseSource(4711);
    noiseSource.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);

    QTest::newRow("missing file") << false << QByteArray() << wave;
    QTest::newRow("empty file") << true << QByteArray() << wave;
    QTest::newRow("random bytes") << true << noise << wave;
    QTest::newRow("text") << true << QByteArray("this is no sound\r\n") << wave;
    QTest::newRow("header without data") << true << rampWave(100).left(36) << wave;
    QTest::newRow("not a wave device") << true << rampWave(8000) << QStringLiteral("Sequencer");
}

void Test_alarm::unplayableFileIsSilent()
{
    QFETCH(bool, present);
    QFETCH(QByteArray, content);
    QFETCH(QString, deviceType);
    TestFolder folder;
    if (present)
        QVERIFY(writeFile(folder.alarmWav(), content));

    AlarmPlayer player;
    QVERIFY_THROWS_NO_EXCEPTION(soundAlarm(player, folder.alarmWav(), deviceType));
    QVERIFY(!player.isOpen());
    QVERIFY(!player.isPlaying());
    QCOMPARE(player.framesPlayed(), qint64(0));
    QVERIFY(!QFile::exists(m_output));

    // The failure leaves nothing behind: the next alarm with a good file plays.
    const QByteArray wave = rampWave(16000);
    QVERIFY(writeFile(folder.alarmWav(), wave));
    soundAlarm(player, folder.alarmWav());
    QVERIFY(player.isPlaying());
    const QByteArray start = pcmOf(wave).left(kStartFrames * 2);
    QCOMPARE(heardOnceAtLeast(m_output, start.size()).left(start.size()), start);
}

void Test_alarm::noSoundDeviceIsSilent_data()
{
    QTest::addColumn<QByteArray>("driver");
    QTest::addColumn<bool>("outputFolderMissing");

    QTest::newRow("no such audio driver") << QByteArray("no-such-driver") << false;
    QTest::newRow("device cannot open") << QByteArray("disk") << true;
}

void Test_alarm::noSoundDeviceIsSilent()
{
    QFETCH(QByteArray, driver);
    QFETCH(bool, outputFolderMissing);
    TestFolder folder;
    const QByteArray wave = rampWave(16000);
    QVERIFY(writeFile(folder.alarmWav(), wave));
    qputenv("SDL_AUDIODRIVER", driver);
    if (outputFolderMissing)
        qputenv("SDL_DISKAUDIOFILE",
                QFile::encodeName(m_outputs.filePath(QStringLiteral("missing/out.raw"))));

    AlarmPlayer player;
    QVERIFY_THROWS_NO_EXCEPTION(soundAlarm(player, folder.alarmWav()));
    QVERIFY(!player.isOpen());
    QVERIFY(!player.isPlaying());
    QCOMPARE(player.framesPlayed(), qint64(0));

    // The sound system comes back: the same player's next alarm is heard.
    qputenv("SDL_AUDIODRIVER", "disk");
    useNewOutput();
    soundAlarm(player, folder.alarmWav());
    QVERIFY(player.isOpen());
    const QByteArray start = pcmOf(wave).left(kStartFrames * 2);
    QCOMPARE(heardOnceAtLeast(m_output, start.size()).left(start.size()), start);
}

void Test_alarm::playFromStartSaysWhyNotHeard_data()
{
    QTest::addColumn<QByteArray>("driver");
    QTest::addColumn<bool>("outputFolderMissing");
    QTest::addColumn<QByteArray>("content"); // empty: no file
    QTest::addColumn<QString>("reason");

    const QByteArray wave = rampWave(8000);
    QTest::newRow("no such audio driver")
        << QByteArray("no-such-driver") << false << wave << QStringLiteral("没有可用的声音系统");
    QTest::newRow("device cannot open")
        << QByteArray("disk") << true << wave << QStringLiteral("没有可用的声音设备");
    QTest::newRow("missing file") << QByteArray("disk") << false << QByteArray()
                                  << QStringLiteral("找不到声音文件");
    QTest::newRow("not a wave file")
        << QByteArray("disk") << false << QByteArray("this is no sound\r\n")
        << QStringLiteral("无法读取声音文件");
}

// The alarm still counts when it cannot be heard, so the operator has to be told why.
void Test_alarm::playFromStartSaysWhyNotHeard()
{
    QFETCH(QByteArray, driver);
    QFETCH(bool, outputFolderMissing);
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    TestFolder folder;
    if (!content.isEmpty())
        QVERIFY(writeFile(folder.alarmWav(), content));
    qputenv("SDL_AUDIODRIVER", driver);
    if (outputFolderMissing)
        qputenv("SDL_DISKAUDIOFILE",
                QFile::encodeName(m_outputs.filePath(QStringLiteral("missing/out.raw"))));

    AlarmPlayer player;
    const QString error = player.playFromStart(folder.alarmWav());
    QVERIFY2(error.startsWith(reason), qPrintable(error));
    QCOMPARE(player.lastError(), error);
    QVERIFY(!player.isPlaying());

    // With a device and a good file it plays, from its first sample, and says nothing.
    qputenv("SDL_AUDIODRIVER", "disk");
    useNewOutput();
    const QByteArray wave = rampWave(16000);
    QVERIFY(writeFile(folder.alarmWav(), wave));
    QCOMPARE(player.playFromStart(folder.alarmWav()), QString());
    QVERIFY(player.isOpen());
    const QByteArray start = pcmOf(wave).left(kStartFrames * 2);
    QCOMPARE(heardOnceAtLeast(m_output, start.size()).left(start.size()), start);
}

void Test_alarm::stepsInAnyOrder_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("open");
    QTest::addColumn<bool>("sound");

    QTest::newRow("stop with nothing open") << QStringList{"stop"} << false << false;
    QTest::newRow("play and rewind before open") << QStringList{"play", "rewind"} << false << false;
    QTest::newRow("open alone") << QStringList{"open"} << true << false;
    QTest::newRow("rewind before play") << QStringList{"open", "rewind", "play"} << true << true;
    QTest::newRow("open, play, rewind") << QStringList{"open", "play", "rewind"} << true << true;
    QTest::newRow("open twice") << QStringList{"open", "open", "play"} << true << true;
}

void Test_alarm::stepsInAnyOrder()
{
    QFETCH(QStringList, steps);
    QFETCH(bool, open);
    QFETCH(bool, sound);
    TestFolder folder;
    const QByteArray wave = rampWave(16000);
    QVERIFY(writeFile(folder.alarmWav(), wave));

    AlarmPlayer player;
    for (const QString& step : steps) {
        if (step == u"open")
            QVERIFY_THROWS_NO_EXCEPTION(player.open(folder.alarmWav()));
        else if (step == u"play")
            QVERIFY_THROWS_NO_EXCEPTION(player.play());
        else if (step == u"rewind")
            QVERIFY_THROWS_NO_EXCEPTION(player.rewind());
        else if (step == u"stop")
            QVERIFY_THROWS_NO_EXCEPTION(player.stop());
        else
            QFAIL(qPrintable(step));
    }
    QCOMPARE(player.isOpen(), open);
    QCOMPARE(player.isPlaying(), sound);

    if (!open) {
        QVERIFY(!QFile::exists(m_output));
    } else if (sound) {
        const QByteArray start = pcmOf(wave).left(kStartFrames * 2);
        QCOMPARE(heardOnceAtLeast(m_output, start.size()).left(start.size()), start);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(sizeOf(m_output) >= kTwoBuffersFrames * 2, kTimeoutMs);
        QVERIFY(heard(readFile(m_output)).isEmpty());
        QCOMPARE(player.framesPlayed(), qint64(0));
    }
}

// A rewind in the middle of the sound: what follows on the same device is the
// file again from its first sample, with nothing skipped or repeated before.
void Test_alarm::rewindGoesBackToFirstSample()
{
    TestFolder folder;
    const QByteArray wave = rampWave(32000);
    const QByteArray pcm = pcmOf(wave);
    QVERIFY(writeFile(folder.alarmWav(), wave));

    AlarmPlayer player;
    soundAlarm(player, folder.alarmWav());
    const qsizetype before = heardOnceAtLeast(m_output, kTwoBuffersFrames * 2).size();
    player.rewind();
    QVERIFY(player.isPlaying());

    const QByteArray start = pcm.left(kStartFrames * 2);
    const QByteArray out = heardOnceAtLeast(m_output, before + kTwoBuffersFrames * 2);
    // Frame 1 is the ramp's first; its second appearance marks the rewind.
    qsizetype rewind = 2;
    while (rewind + 2 <= out.size() && out.mid(rewind, 2) != pcm.left(2))
        rewind += 2;
    QVERIFY(rewind >= before);
    QCOMPARE(out.left(rewind), pcm.left(rewind));
    QCOMPARE(out.mid(rewind, start.size()), start);
    QVERIFY(player.framesPlayed() >= (rewind + start.size()) / 2);
}

void Test_alarm::stopsSound_data()
{
    QTest::addColumn<bool>("destroy");

    QTest::newRow("stop") << false;
    QTest::newRow("player destroyed") << true;
}

// A second player on a file of its own serves as the clock: once it has
// written two buffers, a device that still ran would have written too.
void Test_alarm::stopsSound()
{
    QFETCH(bool, destroy);
    TestFolder folder;
    const QByteArray wave = rampWave(32000);
    QVERIFY(writeFile(folder.alarmWav(), wave));
    const QByteArray start = pcmOf(wave).left(kStartFrames * 2);

    auto player = std::make_unique<AlarmPlayer>();
    soundAlarm(*player, folder.alarmWav());
    const QString first = m_output;
    QCOMPARE(heardOnceAtLeast(first, start.size()).left(start.size()), start);
    if (destroy) {
        player.reset();
    } else {
        QVERIFY_THROWS_NO_EXCEPTION(player->stop());
        QVERIFY(!player->isOpen());
        QVERIFY(!player->isPlaying());
        QCOMPARE(player->framesPlayed(), qint64(0));
    }
    const qint64 firstSize = sizeOf(first);

    useNewOutput();
    AlarmPlayer clock;
    soundAlarm(clock, folder.alarmWav());
    QCOMPARE(heardOnceAtLeast(m_output, kTwoBuffersFrames * 2).left(start.size()), start);
    QCOMPARE(sizeOf(first), firstSize);
}

QTEST_GUILESS_MAIN(Test_alarm)
#include "tst_alarm.moc"
