// The Encrypt and Decrypt buttons, run on real files in a temporary folder.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <sys/stat.h>

#include "WindowTestSupport.h"
#include "gui/EnginePassword.h"

namespace {

// Wraps text in the span markup that the status label uses for failures. Tests compare status()
// with this exact string, markup included, so any change to the window's markup must be mirrored
// here.
QString asError(const QString& text)
{
    return QStringLiteral("<span style=\"color:#CD5C5C;\">") + text + QStringLiteral("</span>");
}

// Wraps text in the markup used for successful outcomes; encrypted and decrypted below are built
// with it and are compared whole.
QString asSuccess(const QString& text)
{
    return QStringLiteral("<span style=\"color:#228B22;\">") + text + QStringLiteral("</span>");
}

const QString encrypted = asSuccess(QStringLiteral("File encrypted successfully."));
const QString decrypted = asSuccess(QStringLiteral("File decrypted successfully."));
// The failure messages are kept bare because the rows below wrap them with asError only at the
// moment of comparison.
const QString wrongPassword = QStringLiteral("Wrong password (or file is corrupted).");
const QString badHmac = QStringLiteral("Bad HMAC (file is corrupted).");
const QString corrupted = QStringLiteral("File is corrupted.");
const QString notAesCrypt = QStringLiteral("File is corrupted or not an AES Crypt (or Vendrillon) file.");
// Offset of the first ciphertext byte in a file this program writes.
constexpr int ciphertextStart = 270;

// Deterministic filler: the generator is seeded with the size plus 7, so a given size yields the
// same bytes on every run. A size of 0 gives an empty array and the loop does nothing.
QByteArray randomBytes(int size)
{
    QByteArray bytes(size, '\0');
    QRandomGenerator generator(static_cast<quint32>(size) + 7);
    for (char& b : bytes)
        b = static_cast<char>(generator.bounded(256));
    return bytes;
}

// QVERIFY and QCOMPARE return from this helper only, not from the calling test, so a failed open
// or short write marks the test failed while the caller goes on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), static_cast<qint64>(bytes.size()));
}

// Gives the marker text "(unreadable)" instead of empty bytes when the file cannot be opened, so a
// missing file never compares equal to expected empty content such as the empty-file round trip.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// Calls stat on the locally encoded path and keeps the permission bits together with setuid,
// setgid and sticky (mask 07777). It returns -1 when stat fails, which no expected mode can equal.
int permissionBits(const QString& path)
{
    struct stat info { };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// Records what the label showed each time it was painted.
class PaintWatcher : public QObject {
public:
    // Label texts in the order the paint events arrived, duplicates kept.
    QStringList painted;

protected:
    // Casts without checking because it is installed only on statusLbl. Returning false lets the
    // label paint as usual after the text is recorded.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted << static_cast<QLabel*>(watched)->text();
        return false;
    }
};

}  // namespace

// init gives every test, and every data row of a test, a fresh temporary folder and window;
// cleanup drops both. Files and field contents therefore never carry over.
class ActionsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    // Reset before dir in cleanup, the reverse of the order init creates them in.
    std::unique_ptr<mainUi> window;

    QString path(const QString& name) const { return dir->filePath(name); }
    QLineEdit& field(const char* name) { return widgetNamed<QLineEdit>(*window, name); }
    QString status() { return widgetNamed<QLabel>(*window, "statusLbl").text(); }
    // Lists every entry, hidden and system ones included, sorted by name. A stray temporary or
    // partial output left beside the files therefore breaks any comparison with an earlier list or
    // a literal one.
    QStringList entries() const
    {
        return QDir(dir->path())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden);
    }

    // Sets both password fields to the same text and sets Delete Source on every call, so nothing
    // left from an earlier call leaks in. The click runs the whole action before it returns, which
    // is why status() can be read right after.
    void encrypt(const QString& file, const QString& password, bool deleteSource = false)
    {
        field("encFileInp").setText(file);
        field("encPassInp").setText(password);
        field("encPassConfirmInp").setText(password);
        widgetNamed<QCheckBox>(*window, "encDelCbox").setChecked(deleteSource);
        widgetNamed<QPushButton>(*window, "encBtn").click();
    }

    // Same for the decryption page, which has a single password field.
    void decrypt(const QString& file, const QString& password, bool deleteSource = false)
    {
        field("decFileInp").setText(file);
        field("decPassInp").setText(password);
        widgetNamed<QCheckBox>(*window, "decDelCbox").setChecked(deleteSource);
        widgetNamed<QPushButton>(*window, "decBtn").click();
    }

    // An encrypted copy of `plain` under `name`, made through the window.
    void makeEncrypted(const QString& name, const QByteArray& plain, const QString& password)
    {
        // Example: name x.aes writes plain-for-x.aes, the window encrypts it to
        // plain-for-x.aes.aes, and that file is renamed to x.aes. Removing the source then leaves
        // only name in the folder.
        const QString source = path(QStringLiteral("plain-for-") + name);
        writeFile(source, plain);
        encrypt(source, password);
        QCOMPARE(status(), encrypted);
        QVERIFY(QFile::rename(source + QStringLiteral(".aes"), path(name)));
        QVERIFY(QFile::remove(source));
    }

private slots:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        window = makeTestWindow();
    }
    void cleanup()
    {
        window.reset();
        dir.reset();
    }

    // The rows cover an empty plaintext, a password with characters outside ASCII (one of them
    // outside the BMP), and 3 * 65536 + 123 = 196731 bytes under a password of three spaces, which
    // is blank but not empty.
    void roundTrip_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("password");
        QTest::newRow("empty file") << 0 << QStringLiteral("secret");
        QTest::newRow("small file, non-ASCII password") << 37 << QStringLiteral("pässwörd \U0001F642");
        QTest::newRow("several chunks, blank password") << 3 * 65536 + 123 << QStringLiteral("   ");
    }

    // Both outputs also replace a stale file of the same name.
    void roundTrip()
    {
        QFETCH(int, size);
        QFETCH(QString, password);
        const QByteArray plain = randomBytes(size);
        const QString source = path(QStringLiteral("report.pdf"));
        writeFile(source, plain);
        // A stale file already sits at the output name, so the run must replace it rather than
        // fail or append.
        writeFile(source + QStringLiteral(".aes"), "stale");

        encrypt(source, password);
        QCOMPARE(status(), encrypted);
        QCOMPARE(readFile(source), plain);
        const QByteArray cipher = readFile(source + QStringLiteral(".aes"));
        // Checks only the four leading header bytes; the rest of the file is compared after
        // decryption.
        QVERIFY(cipher.startsWith(QByteArray("AES\x02", 4)));
        // Encryption leaves both password fields filled, while decryption empties its field, as
        // checked further down.
        QCOMPARE(field("encPassInp").text(), password);
        QCOMPARE(field("encPassConfirmInp").text(), password);

        // The plaintext is removed and a stale file put in its place, so decryption must overwrite
        // it too.
        QVERIFY(QFile::remove(source));
        writeFile(source, "stale");
        decrypt(source + QStringLiteral(".aes"), password);
        QCOMPARE(status(), decrypted);
        QCOMPARE(readFile(source), plain);
        QCOMPARE(readFile(source + QStringLiteral(".aes")), cipher);
        QVERIFY(field("decPassInp").text().isEmpty());
        // Exactly these two names remain: no temporary or partial file was left beside them.
        QCOMPARE(entries(), (QStringList{"report.pdf", "report.pdf.aes"}));
    }

    // In the file column, x is a regular file, folder is a directory and gone does not exist; all
    // are made in validation. The decryption rows leave the confirmation column unused.
    void validation_data()
    {
        QTest::addColumn<bool>("encrypting");
        QTest::addColumn<QString>("file");  // "": empty field; else a name in the folder
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("message");
        QTest::newRow("enc: no file, no password") << true << ""
                                                   << ""
                                                   << ""
                                                   << "Please select a file to encrypt!";
        QTest::newRow("enc: missing file") << true << "gone"
                                           << "a"
                                           << "a"
                                           << "Selected file does not exist!";
        QTest::newRow("enc: folder") << true << "folder"
                                     << "a"
                                     << "a"
                                     << "Please select a file, not a folder!";
        QTest::newRow("enc: both passwords empty") << true << "x"
                                                   << ""
                                                   << ""
                                                   << "Password can not be empty!";
        // An empty password with a filled confirmation must report the empty password, not a
        // mismatch, so the emptiness check has to come before the comparison.
        QTest::newRow("enc: only confirmation given") << true << "x"
                                                      << ""
                                                      << "a"
                                                      << "Password can not be empty!";
        // Expects a mismatch for "a" against "A": the comparison is case sensitive.
        QTest::newRow("enc: passwords differ in case") << true << "x"
                                                       << "a"
                                                       << "A"
                                                       << "Passwords do not match!";
        QTest::newRow("dec: no file, no password") << false << ""
                                                   << ""
                                                   << ""
                                                   << "Please select a file to decrypt!";
        QTest::newRow("dec: missing file") << false << "gone"
                                           << "a"
                                           << ""
                                           << "Selected file does not exist!";
        QTest::newRow("dec: folder") << false << "folder"
                                     << "a"
                                     << ""
                                     << "Please select a file, not a folder!";
        QTest::newRow("dec: empty password") << false << "x"
                                             << ""
                                             << ""
                                             << "Password can not be empty!";
    }

    void validation()
    {
        QFETCH(bool, encrypting);
        QFETCH(QString, file);
        QFETCH(QString, password);
        QFETCH(QString, confirmation);
        QFETCH(QString, message);
        writeFile(path(QStringLiteral("x")), "plain");
        QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("folder")));
        const QStringList before = entries();
        // An empty column leaves the field empty instead of pointing it at the folder itself.
        const QString fileText = file.isEmpty() ? QString() : path(file);

        // The encryption rows fill the fields directly because encrypt() copies the password into
        // the confirmation, and these rows need the two to differ.
        if (encrypting) {
            field("encFileInp").setText(fileText);
            field("encPassInp").setText(password);
            field("encPassConfirmInp").setText(confirmation);
            widgetNamed<QPushButton>(*window, "encBtn").click();
        } else {
            decrypt(fileText, password);
            // A refused decryption keeps the typed password, unlike a run that reaches the engine,
            // which empties the field.
            QCOMPARE(field("decPassInp").text(), password);
        }
        QCOMPARE(status(), asError(message));
        // Validation failures create and remove nothing.
        QCOMPARE(entries(), before);
    }

    // The engine's message, no output, and the input kept although
    // "Delete Source" is ticked; a file already under the output name stays.
    void rejectedDecryption_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("existingOutput");
        QTest::addColumn<QString>("message");
        // Each damage runs twice, once with a file already at the output name, giving eight rows
        // told apart by the suffix.
        for (const bool existing : {false, true}) {
            const QString suffix = existing ? QStringLiteral(", output exists") : QString();
            QTest::newRow(qPrintable("wrong password" + suffix)) << "password" << existing << wrongPassword;
            QTest::newRow(qPrintable("changed ciphertext" + suffix)) << "flip" << existing << badHmac;
            QTest::newRow(qPrintable("cut short" + suffix)) << "cut" << existing << corrupted;
            QTest::newRow(qPrintable("not encrypted" + suffix)) << "plain" << existing << notAesCrypt;
        }
    }

    void rejectedDecryption()
    {
        QFETCH(QString, damage);
        QFETCH(bool, existingOutput);
        QFETCH(QString, message);
        const QString input = path(QStringLiteral("x.aes"));
        const QString output = path(QStringLiteral("x"));
        // The input is always 1000 random bytes encrypted under "right"; only the "password" row
        // decrypts with another password.
        makeEncrypted(QStringLiteral("x.aes"), randomBytes(1000), QStringLiteral("right"));
        QByteArray bytes = readFile(input);
        // Flips the lowest bit of the byte at offset ciphertextStart + 30 = 300, past the header,
        // so the failure comes from the authentication check. The cut row drops the last 5 bytes,
        // and the plain row replaces the whole file with text.
        if (damage == QLatin1String("flip"))
            bytes[ciphertextStart + 30] = static_cast<char>(bytes[ciphertextStart + 30] ^ 0x01);
        else if (damage == QLatin1String("cut"))
            bytes.chop(5);
        else if (damage == QLatin1String("plain"))
            bytes = "just some text\n";
        writeFile(input, bytes);
        if (existingOutput)
            writeFile(output, "keep me");
        // Taken after the optional existing output is written, so that file must also survive.
        const QStringList before = entries();

        // Delete Source is ticked, which makes keeping the input part of what is checked.
        decrypt(input,
                damage == QLatin1String("password") ? QStringLiteral("wrong") : QStringLiteral("right"),
                true);

        QCOMPARE(status(), asError(message));
        QCOMPARE(readFile(input), bytes);
        QCOMPARE(entries(), before);
        if (existingOutput)
            QCOMPARE(readFile(output), QByteArray("keep me"));
        // Even a rejected run empties the password field, while the file field keeps the input
        // path.
        QVERIFY(field("decPassInp").text().isEmpty());
        QCOMPARE(field("decFileInp").text(), input);
    }

    // The outcome shows first; only then does the password field empty.
    void decryptionShowsTheOutcomeBeforeEmptyingThePassword_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("success") << "right" << decrypted;
        QTest::newRow("wrong password") << "wrong" << asError(wrongPassword);
    }

    void decryptionShowsTheOutcomeBeforeEmptyingThePassword()
    {
        QFETCH(QString, password);
        QFETCH(QString, outcome);
        makeEncrypted(QStringLiteral("x.aes"), "plain", QStringLiteral("right"));
        // Records the status each time the password field turns empty. A single entry equal to the
        // final outcome shows that the message was in place before the field was cleared, and that
        // the field was cleared once.
        QStringList statusWhenEmptied;
        connect(&field("decPassInp"), &QLineEdit::textChanged, this, [&](const QString& text) {
            if (text.isEmpty())
                statusWhenEmptied << status();
        });

        decrypt(path(QStringLiteral("x.aes")), password);

        QCOMPARE(status(), outcome);
        QCOMPARE(statusWhenEmptied, QStringList{outcome});
    }

    // A private file gives private outputs, also over a file that was readable.
    void newOutputsTakeTheInputsReadAndWriteBits()
    {
        // Owner read and write only, that is mode 0600.
        const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        const QString plain = path(QStringLiteral("diary"));
        writeFile(plain, "dear diary");
        QVERIFY(QFile::setPermissions(plain, ownerOnly));

        encrypt(plain, QStringLiteral("pw"));
        QCOMPARE(status(), encrypted);
        QCOMPARE(permissionBits(plain + QStringLiteral(".aes")), 0600);
        // The plaintext is removed so decryption creates it anew.
        QVERIFY(QFile::remove(plain));
        decrypt(plain + QStringLiteral(".aes"), QStringLiteral("pw"));
        QCOMPARE(status(), decrypted);
        QCOMPARE(permissionBits(plain), 0600);

        // The plaintext now exists as 0640, owner read and write plus group read. Decrypting over
        // it must still give 0600, so the mode comes from the encrypted input, not from the file
        // being replaced.
        QVERIFY(QFile::setPermissions(plain, ownerOnly | QFileDevice::ReadGroup));
        decrypt(plain + QStringLiteral(".aes"), QStringLiteral("pw"));
        QCOMPARE(status(), decrypted);
        QCOMPARE(permissionBits(plain), 0600);
    }

    // Memory that cannot be had in the midst of a run: a clear message, the
    // input kept although "Delete Source" is ticked, no output, and the
    // window usable afterwards.
    void allocationFailureInARun_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("encrypt") << "encrypt";
        QTest::newRow("decrypt") << "decrypt";
        QTest::newRow("generate") << "generate";
    }

    void allocationFailureInARun()
    {
        QFETCH(QString, action);
        // Read by the whileRunning hook through a reference. While it is true, the hook throws
        // std::bad_alloc in the middle of the run.
        bool outOfMemory = false;
        WindowEnvironment environment = testEnvironment({QStringLiteral("tandemvale")});
        environment.desktopIsDark = [] { return false; };
        environment.whileRunning = [&outOfMemory] {
            if (outOfMemory)
                throw std::bad_alloc();
        };
        // Replaces the window made in init, which is destroyed here, because the hook has to be in
        // the environment the window is built with.
        window = std::make_unique<mainUi>(std::move(environment));
        const QString input = path(QStringLiteral("x.aes"));
        // x.aes is a real encrypted file for decryption and plain text for the other two actions.
        // Generation reads no file.
        if (action == QLatin1String("decrypt"))
            makeEncrypted(QStringLiteral("x.aes"), "plain", QStringLiteral("pw"));
        else
            writeFile(input, "plain");
        const QStringList before = entries();
        auto run = [&] {
            if (action == QLatin1String("encrypt"))
                encrypt(input, QStringLiteral("pw"), true);
            else if (action == QLatin1String("decrypt"))
                decrypt(input, QStringLiteral("pw"), true);
            else
                widgetNamed<QPushButton>(*window, "genBtn").click();
        };

        outOfMemory = true;
        run();
        QCOMPARE(status(), asError(QStringLiteral("Not enough memory!")));
        QCOMPARE(entries(), before);
        // Holds for decryption only when the password field was emptied; for the other actions it
        // always passes.
        QVERIFY(field("decPassInp").text().isEmpty() || action != QLatin1String("decrypt"));
        // The failed run adds nothing to the history.
        QVERIFY(widgetNamed<QTextEdit>(*window, "historyEdit").toPlainText().isEmpty());

        // With the hook disarmed, the same action is repeated. Only the absence of the error
        // colour code in the status is checked, because the outcome differs by action.
        outOfMemory = false;
        run();
        QVERIFY2(!status().contains(QLatin1String("#CD5C5C")), qPrintable(status()));
    }

    void rejectedEncryptionKeepsEverything()
    {
        const QString source = path(QStringLiteral("y"));
        writeFile(source, "plain");
        writeFile(source + QStringLiteral(".aes"), "keep me");
        // A password of 1025 characters with Delete Source ticked; the refusal must still leave
        // the source and the existing output untouched.
        encrypt(source, QString(1025, QLatin1Char('p')), true);
        QCOMPARE(status(), asError(QStringLiteral("Password is too long.")));
        QCOMPARE(readFile(source), QByteArray("plain"));
        QCOMPARE(readFile(source + QStringLiteral(".aes")), QByteArray("keep me"));
        QCOMPARE(entries(), (QStringList{"y", "y.aes"}));
    }

    // A lone surrogate must not be quietly replaced by U+FFFD: that would
    // encrypt under a password nobody can type.
    void loneSurrogateIsRefused()
    {
        // Checks the exact bytes enginePassword gives for a lone high surrogate between two
        // letters, and for two ordinary characters outside ASCII.
        QCOMPARE(enginePassword(QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b")).view(),
                 std::string_view("a\xED\xA0\x80"
                                  "b"));
        QCOMPARE(enginePassword(QStringLiteral("\u00E9\U0001F642")).view(),
                 std::string_view("\xC3\xA9\xF0\x9F\x99\x82"));

        const QString source = path(QStringLiteral("y"));
        writeFile(source, "plain");
        // Here the lone surrogate is a low one at the end of the password.
        encrypt(source, QStringLiteral("pass") + QChar(0xDC00));
        // asError of an empty text minus its closing "</span>" (7 characters) is the opening error
        // markup alone. This checks that some error is shown without fixing its wording.
        QVERIFY(status().startsWith(asError(QString()).chopped(7)));
        // Only the source remains: no output was written.
        QCOMPARE(entries(), QStringList{"y"});
    }

    void deleteSourceAfterEncryption()
    {
        const QString source = path(QStringLiteral("doc.txt"));
        writeFile(source, "plain");
        encrypt(source, QStringLiteral("pw"), true);
        QCOMPARE(status(), encrypted);
        // The source is gone and only the output remains.
        QCOMPARE(entries(), QStringList{"doc.txt.aes"});
        QCOMPARE(field("encPassInp").text(), QStringLiteral("pw"));
        QCOMPARE(field("encPassConfirmInp").text(), QStringLiteral("pw"));

        // Clicking again with the same fields now finds the source missing.
        widgetNamed<QPushButton>(*window, "encBtn").click();
        QCOMPARE(status(), asError(QStringLiteral("Selected file does not exist!")));
    }

    void deleteSourceAfterDecryption()
    {
        makeEncrypted(QStringLiteral("doc.txt.aes"), "plain", QStringLiteral("pw"));
        decrypt(path(QStringLiteral("doc.txt.aes")), QStringLiteral("pw"), true);
        QCOMPARE(status(), decrypted);
        QCOMPARE(entries(), QStringList{"doc.txt"});
        QCOMPARE(readFile(path(QStringLiteral("doc.txt"))), QByteArray("plain"));
    }

    // The last four characters go, whatever they are.
    void decryptionDropsTheLastFourCharacters_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("isEncrypted");
        QTest::addColumn<QString>("output");
        // The four characters dropped from photo.jpeg are "jpeg", so the dot stays: "photo.".
        QTest::newRow("notes.txt, encrypted") << "notes.txt" << true << "notes";
        QTest::newRow("photo.jpeg, encrypted") << "photo.jpeg" << true << "photo.";
        // A plain file still gets the name cut to "notes", but decryption fails and nothing is
        // created under that name.
        QTest::newRow("notes.txt, plain") << "notes.txt" << false << "notes";
        // The emoji counts as one character, so dropping four from f, emoji, a, b, c leaves "f",
        // not half of a surrogate pair.
        QTest::newRow("name ending in an emoji") << "f\U0001F642abc" << true << "f";
    }

    void decryptionDropsTheLastFourCharacters()
    {
        QFETCH(QString, input);
        QFETCH(bool, isEncrypted);
        QFETCH(QString, output);
        if (isEncrypted)
            makeEncrypted(input, "payload", QStringLiteral("pw"));
        else
            writeFile(path(input), "payload");
        decrypt(path(input), QStringLiteral("pw"));
        if (isEncrypted) {
            QCOMPARE(status(), decrypted);
            QCOMPARE(readFile(path(output)), QByteArray("payload"));
        } else {
            QCOMPARE(status(), asError(notAesCrypt));
            QVERIFY(!QFileInfo::exists(path(output)));
        }
    }

    // An output name that leads back to the input must not replace the input
    // with its own result, nor let "Delete Source" remove that result.
    void outputThatIsTheInputIsRefused_data()
    {
        QTest::addColumn<bool>("encrypting");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        QTest::newRow("enc: link to the source") << true << "a"
                                                 << "a.aes";
        QTest::newRow("dec: link to the input") << false << "x.aes"
                                                << "x";
    }

    void outputThatIsTheInputIsRefused()
    {
        QFETCH(bool, encrypting);
        QFETCH(QString, input);
        QFETCH(QString, output);
        if (encrypting)
            writeFile(path(input), "plain");
        else
            makeEncrypted(input, "plain", QStringLiteral("pw"));
        const QByteArray before = readFile(path(input));
        // Makes the output name a symbolic link to the input, so writing the output would write
        // the input itself.
        QVERIFY(QFile::link(path(input), path(output)));

        if (encrypting)
            encrypt(path(input), QStringLiteral("pw"), true);
        else
            decrypt(path(input), QStringLiteral("pw"), true);

        QCOMPARE(status(), asError(QStringLiteral("Input and output files are the same.")));
        QCOMPARE(readFile(path(input)), before);
        // Only the input and the link remain, and the input's bytes were compared above.
        QCOMPARE(entries().size(), 2);
    }

    void encryptingAnAesFileAddsASecondEnding()
    {
        writeFile(path(QStringLiteral("x.aes")), "already?");
        encrypt(path(QStringLiteral("x.aes")), QStringLiteral("pw"));
        QCOMPARE(status(), encrypted);
        // The existing x.aes is treated as plain input and gets a second ending; it is not taken
        // as already encrypted.
        QCOMPARE(entries(), (QStringList{"x.aes", "x.aes.aes"}));
        QCOMPARE(readFile(path(QStringLiteral("x.aes"))), QByteArray("already?"));
    }

    // Failures of the file system after the tests: a clear message, the
    // input kept although "Delete Source" is ticked, nothing half-written.
    void fileSystemFailures_data()
    {
        QTest::addColumn<bool>("encrypting");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("message");
        // y.aes is made a directory during setup, so encrypting y meets a folder at the output
        // name.
        QTest::newRow("enc: output name is a folder") << true << "y"
                                                      << "Output is a folder: y.aes";
        // Dropping four characters from sub/.aes leaves sub, which is a directory.
        QTest::newRow("dec: output name is a folder") << false << "sub/.aes"
                                                      << "Output is a folder: sub";
        // y.ae has exactly four characters, so nothing is left for the output name.
        QTest::newRow("dec: empty output name") << false << "y.ae"
                                                << "Output file name can not be empty!";
        // pipe is a FIFO made with mkfifo below. It is refused as not a regular file, without
        // opening it.
        QTest::newRow("enc: a pipe") << true << "pipe"
                                     << "Selected file is not a regular file!";
        QTest::newRow("enc: unreadable input") << true << "mem"
                                               << "Unable to read the selected file!";
        // Nothing can be created among a process's files, not even by root.
        QTest::newRow("enc: output cannot be created") << true << "/proc/self/status"
                                                       << "Unable to write: status.aes";
    }

    void fileSystemFailures()
    {
        QFETCH(bool, encrypting);
        QFETCH(QString, input);
        QFETCH(QString, message);
        // Sets up every input the rows name, so each row sees the same folder and before holds all
        // of it.
        writeFile(path(QStringLiteral("y")), "plain");
        writeFile(path(QStringLiteral("y.ae")), "plain");
        QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("y.aes")));
        QVERIFY(QDir(dir->path()).mkpath(QStringLiteral("sub")));
        writeFile(path(QStringLiteral("sub/.aes")), "plain");
        QCOMPARE(::mkfifo(QFile::encodeName(path(QStringLiteral("pipe"))).constData(), 0600), 0);
        // Reading a process's memory at address 0 fails with an I/O error.
        QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), path(QStringLiteral("mem"))));
        const QStringList before = entries();
        // A relative path is relative to the working folder; "y.ae" loses all.
        const QString previousFolder = QDir::currentPath();
        // The inputs are relative names, so the working folder is switched to the temporary
        // folder. It is put back right after the run, before any comparison can return early.
        QVERIFY(QDir::setCurrent(dir->path()));

        if (encrypting)
            encrypt(input, QStringLiteral("pw"), true);
        else
            decrypt(input, QStringLiteral("pw"), true);
        QDir::setCurrent(previousFolder);

        QCOMPARE(status(), asError(message));
        QCOMPARE(entries(), before);
        // sub still holds only its .aes file.
        QCOMPARE(QDir(path(QStringLiteral("sub"))).entryList(QDir::Files | QDir::Hidden),
                 QStringList{".aes"});
        QCOMPARE(readFile(path(QStringLiteral("y"))), QByteArray("plain"));
        // The y.aes directory gained no file.
        QVERIFY(QDir(path(QStringLiteral("y.aes"))).isEmpty());
        // The window stays usable.
        encrypt(path(QStringLiteral("y.ae")), QStringLiteral("pw"));
        // A plain encryption right after the failure shows that the window is still usable.
        QCOMPARE(status(), encrypted);
    }

    // The run blocks the event loop, so the notice must be painted before it.
    void encryptingNoticeIsPaintedDuringTheRun()
    {
        // Paint events reach the label only once the window is shown and exposed.
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        PaintWatcher watcher;
        widgetNamed<QLabel>(*window, "statusLbl").installEventFilter(&watcher);
        writeFile(path(QStringLiteral("y")), randomBytes(100));
        encrypt(path(QStringLiteral("y")), QStringLiteral("pw"));
        // The notice must be among the painted texts even though the label shows the outcome by
        // the time the click returns.
        QVERIFY(watcher.painted.contains(QStringLiteral("Encrypting... Please wait...")));
        QCOMPARE(status(), encrypted);
    }

    // The owner line gives way to a message that needs its room, and comes
    // back with the next short one; a message too long for the whole line
    // keeps its full text in a tool tip.
    void longMessagesAreReadableInFull()
    {
        const QLabel& owner = widgetNamed<QLabel>(*window, "copyLbl");
        const QLabel& line = widgetNamed<QLabel>(*window, "statusLbl");
        QVERIFY(owner.isVisibleTo(window.get()));

        // The "not an AES Crypt" message is long enough that the owner line must hide to make room
        // for it.
        writeFile(path(QStringLiteral("notes.txt")), QByteArrayLiteral("not encrypted at all"));
        decrypt(path(QStringLiteral("notes.txt")), QStringLiteral("pw"));
        QCOMPARE(status(), asError(notAesCrypt));
        QVERIFY(!owner.isVisibleTo(window.get()));

        // Clearing the encryption page gives a short message, which brings the owner line back and
        // leaves no tool tip.
        widgetNamed<QPushButton>(*window, "encClearBtn").click();
        QVERIFY(owner.isVisibleTo(window.get()));
        QCOMPARE(line.toolTip(), QString());

        // The header, padded with 200 zero bytes, is refused with the version message, which is
        // too long for the whole line.
        QByteArray oldVersion = QByteArrayLiteral("AES\x01");
        oldVersion.append(200, '\0');
        writeFile(path(QStringLiteral("old.aes")), oldVersion);
        decrypt(path(QStringLiteral("old.aes")), QStringLiteral("pw"));
        const QString versionMessage =
            QStringLiteral("Vendrillon is only compatible with version 2 of the AES Crypt file format.");
        QCOMPARE(status(), asError(versionMessage));
        QVERIFY(!owner.isVisibleTo(window.get()));
        // The tool tip holds the full message without markup.
        QCOMPARE(line.toolTip(), versionMessage);
    }
};

// Generates main(), which creates the application and runs each private slot, every data row
// separately, between init and cleanup.
QTEST_MAIN(ActionsTest)
#include "test_actions.moc"
