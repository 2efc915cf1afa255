// The Encrypt and Decrypt buttons. Each run streams the input through the
// engine into a file beside the output name, which replaces the output name
// only once the engine succeeded and the data reached the disk; a failed run
// leaves whatever was there before untouched.
#include "gui/mainUi.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <new>
#include <optional>

#include "Vendrillon/messages.h"
#include "Vendrillon/safeoutput.h"
#include "Vendrillon/vendrillon.h"
#include "gui/EnginePassword.h"
#include "gui/StatusText.h"
#include "gui/guiMain.h"
#include "shared/FrontEndTexts.h"

namespace {

using vendrillon::ByteSink;
using vendrillon::ByteSource;
using vendrillon::IoError;

std::string nativePath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// The input file. It remembers whether it failed, so a stream failure inside
// the engine can be told apart as a read or a write problem.
class InputFile : public ByteSource {
public:
    InputFile(const QString& path, const std::function<void()>& whileReading)
        : path_(path)
        , file_(nativePath(path))
        , whileReading_(whileReading)
    { }

    std::size_t read(std::uint8_t* out, std::size_t n) override
    {
        if (whileReading_)
            whileReading_();
        try {
            return file_.read(out, n);
        } catch (const IoError&) {
            failed_ = true;
            throw;
        }
    }
    std::uint64_t position() const override { return file_.position(); }

    // The size as the file system reports it for the path, not as the
    // open descriptor sees it.
    qint64 sizeOnDisk()
    {
        const QFileInfo info(path_);
        if (!info.isFile()) {
            failed_ = true;
            throw IoError("size of the input");
        }
        return info.size();
    }

    bool failed() const noexcept { return failed_; }
    const vendrillon::FileSource& file() const noexcept { return file_; }
    bool isSameFileAs(const QString& path) const noexcept { return file_.isSameFileAs(nativePath(path)); }

private:
    QString path_;
    vendrillon::FileSource file_;
    std::function<void()> whileReading_;
    bool failed_ = false;
};

using CipherCall = std::function<void(InputFile& input, ByteSink& output)>;

// The name to show for a path: its last part, however the path was typed.
QString shownName(const QString& path)
{
    const QString name = QFileInfo(QDir::cleanPath(path)).fileName();
    return name.isEmpty() ? path : name;
}

QString unreadableInput()
{
    return QStringLiteral("Unable to read the selected file!");
}

QString unwritableOutput(const QString& outputPath)
{
    return QStringLiteral("Unable to write: ") + shownName(outputPath);
}

struct RunOutcome {
    std::optional<QString> failure;  // the message to show as an error
    bool durable = false;            // the output and its name are on disk
};

// Runs `cipher` from `inputPath` into `outputPath`, both files closed on
// return. Without a failure the output is complete, synced and in place.
RunOutcome runCipher(const QString& inputPath, const QString& outputPath, const CipherCall& cipher,
                     const std::function<void()>& whileReading)
{
    // A pipe or a device could block or never end, and the window would hang.
    if (!QFileInfo(inputPath).isFile())
        return {QStringLiteral("Selected file is not a regular file!")};
    std::optional<InputFile> input;
    try {
        input.emplace(inputPath, whileReading);
    } catch (const IoError&) {
        return {unreadableInput()};
    }

    if (outputPath.isEmpty())
        return {QStringLiteral("Output file name can not be empty!")};
    if (QFileInfo(outputPath).isDir())
        return {QStringLiteral("Output is a folder: ") + shownName(outputPath)};
    // An output name that leads back to the input (a link, another name of
    // it) would replace the input with its own result, and "Delete Source"
    // would then remove that result as well.
    if (input->isSameFileAs(outputPath))
        return {QString::fromUtf8(vendrillon::messages::sameFile)};
    std::optional<vendrillon::SafeOutputFile> output;
    try {
        // The window replaces an existing output, once the run succeeded.
        output.emplace(nativePath(outputPath), vendrillon::SafeOutputFile::Existing::replace);
        output->takeModeOf(input->file());
    } catch (const IoError&) {
        return {unwritableOutput(outputPath)};
    }

    try {
        cipher(*input, *output);
        output->commit();
        return {std::nullopt, output->durable()};
    } catch (const vendrillon::CipherError& rejection) {
        output->discard();
        return {QString::fromUtf8(rejection.what())};
    } catch (const IoError&) {
        output->discard();
        return {input->failed() ? unreadableInput() : unwritableOutput(outputPath)};
    } catch (const std::bad_alloc&) {
        output->discard();
        return {statusText::notEnoughMemory()};
    } catch (const std::exception& unexpected) {
        output->discard();
        return {QStringLiteral("Unexpected error: ") + QString::fromUtf8(unexpected.what())};
    }
}

// The first failing test of a tab's path and password fields, in the order
// the user should fix them.
std::optional<QString> fieldsProblem(const QString& path, const QString& emptyPathMessage,
                                     const QString& password)
{
    if (path.isEmpty())
        return emptyPathMessage;
    const QFileInfo info(path);
    if (!info.exists())
        return QString::fromUtf8(tandemvale::texts::inputMissing);
    if (info.isDir())
        return QString::fromUtf8(tandemvale::texts::inputIsFolder);
    if (password.isEmpty())
        return QString::fromUtf8(tandemvale::texts::passwordEmpty);
    return std::nullopt;
}

// `text` less its last `count` characters, a surrogate pair counting as one.
QString withoutLastCharacters(const QString& text, int count)
{
    int end = text.size();
    for (; count > 0 && end > 0; --count) {
        const bool pair = end >= 2 && text.at(end - 1).isLowSurrogate() && text.at(end - 2).isHighSurrogate();
        end -= pair ? 2 : 1;
    }
    return text.left(end);
}

struct RunTexts {
    QString success;
    QString sourceKept;  // when "Delete Source" could not remove the input
};

// The status text of a finished run; after a complete one, removes the
// (closed) input first if the user asked for it and the output is surely on
// disk.
QString reportRun(const RunOutcome& run, const QString& inputPath, bool deleteSource, const RunTexts& texts)
{
    if (run.failure)
        return statusText::asError(*run.failure);
    if (deleteSource && (!run.durable || !QFile::remove(inputPath)))
        return statusText::asError(texts.sourceKept);
    return statusText::asSuccess(texts.success);
}

}  // namespace

void mainUi::_encrypt()
{
    runAction(&mainUi::encryptRun);
}

void mainUi::encryptRun()
{
    const QString source = ui->encFileInp->text();
    const QString password = ui->encPassInp->text();
    std::optional<QString> problem =
        fieldsProblem(source, QStringLiteral("Please select a file to encrypt!"), password);
    if (!problem && password != ui->encPassConfirmInp->text())
        problem = QString::fromUtf8(tandemvale::texts::passwordsDiffer);
    if (problem) {
        showStatus(statusText::asError(*problem));
        return;
    }

    // The run blocks the event loop, so paint the notice now or it never shows.
    showStatus(QStringLiteral("Encrypting... Please wait..."));
    ui->statusLbl->repaint();

    const RunOutcome run = runCipher(
        source, source + QStringLiteral(".aes"),
        [&](InputFile& input, ByteSink& output) {
            fail = false;
            vendrillon::encryptStream(input, output, enginePassword(password),
                                      static_cast<std::size_t>(buffersize));
        },
        whileRunning);
    fail = run.failure.has_value();
    showStatus(reportRun(run, source, ui->encDelCbox->isChecked(),
                         {QStringLiteral("File encrypted successfully."),
                          QStringLiteral("Encrypted, but source not removed!")}));
}

void mainUi::_decrypt()
{
    runAction(&mainUi::decryptRun);
}

void mainUi::decryptRun()
{
    const QString input = ui->decFileInp->text();
    const QString password = ui->decPassInp->text();
    const std::optional<QString> problem =
        fieldsProblem(input, QStringLiteral("Please select a file to decrypt!"), password);
    if (problem) {
        showStatus(statusText::asError(*problem));
        return;
    }

    const RunOutcome run = runCipher(
        input, withoutLastCharacters(input, 4),
        [&](InputFile& encrypted, ByteSink& output) {
            encFileSize = encrypted.sizeOnDisk();
            fail = false;
            vendrillon::decryptStream(encrypted, output, enginePassword(password),
                                      static_cast<std::size_t>(buffersize),
                                      static_cast<std::uint64_t>(encFileSize));
        },
        whileRunning);
    showStatus(reportRun(run, input, ui->decDelCbox->isChecked(),
                         {QStringLiteral("File decrypted successfully."),
                          QStringLiteral("Decrypted, but source not removed!")}));
    // Whatever the outcome, the password does not stay on screen; it goes
    // once the outcome shows.
    ui->decPassInp->clear();
    fail = run.failure.has_value();
}
