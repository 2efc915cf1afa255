// libFuzzer target for re-encryption. Bit 0 of the first byte picks the
// version written (2, or 3 with one iteration); bit 1 the kind of input:
//  - raw: the rest is the file;
//  - made: the rest is a plaintext, encrypted into the version that bits
//    2-3 pick, then one byte changed and the end cut as the control bytes
//    say (position, 2 bytes; XOR mask; cut).
// Either way re-encryption succeeds exactly when decryption does, fails
// with decryption's message when it fails, and its output decrypts with
// the new password to what the old file decrypted to.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzFiles.h"

namespace {

using fuzzfiles::Bytes;
constexpr const char* newPassword = "fuzz again";

struct Result {
    bool succeeded = true;
    std::string error;
    unsigned version = 0;
    Bytes written;
};

Result decrypt(const Bytes& file, const char* password)
{
    vendrillon::MemorySource source(file);
    vendrillon::MemorySink sink;
    Result result;
    try {
        result.version =
            vendrillon::decryptAnyVersion(source, sink, password, vendrillon::bufferSize, file.size());
    } catch (const vendrillon::CipherError& error) {
        result.succeeded = false;
        result.error = error.what();
    }
    result.written = sink.bytes();
    return result;
}

Result reencrypt(const Bytes& file, const vendrillon::Reencryption& target)
{
    vendrillon::MemorySource source(file);
    vendrillon::MemorySink sink;
    Result result;
    try {
        result.version = vendrillon::reencryptAnyVersion(source, sink, fuzzfiles::password, newPassword,
                                                         target, file.size());
    } catch (const vendrillon::CipherError& error) {
        result.succeeded = false;
        result.error = error.what();
    }
    result.written = sink.bytes();
    return result;
}

void require(bool holds)
{
    if (!holds)
        std::abort();
}

void check(const Bytes& file, const vendrillon::Reencryption& target)
{
    const Result decrypted = decrypt(file, fuzzfiles::password);
    const Result reencrypted = reencrypt(file, target);
    require(reencrypted.succeeded == decrypted.succeeded);
    if (!decrypted.succeeded) {
        require(reencrypted.error == decrypted.error);
        return;
    }
    require(reencrypted.version == decrypted.version);
    const Result again = decrypt(reencrypted.written, newPassword);
    require(again.succeeded && again.version == target.version && again.written == decrypted.written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t control = data[0];
    vendrillon::Reencryption target;
    if ((control & 1) != 0)
        target = {3, 1};
    if ((control & 2) == 0) {
        check(Bytes(data + 1, data + size), target);
        return 0;
    }
    if (size < 5)
        return 0;
    const Bytes plain(data + 5, data + size);
    Bytes file = fuzzfiles::fileOf((control >> 2) & 3, plain).bytes;
    const std::size_t changedAt = (std::size_t{data[1]} << 8 | data[2]) % file.size();
    file[changedAt] ^= data[3];
    file.resize(file.size() - std::min<std::size_t>(data[4], file.size()));
    check(file, target);
    if (data[3] == 0 && data[4] == 0)
        require(decrypt(file, fuzzfiles::password).written == plain);
    return 0;
}
