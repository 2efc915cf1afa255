// libFuzzer target for header inspection (--info): the whole input is the
// file. Inspection must end in a result or a CipherError, keep what it
// returns within its bounds whatever the header holds, tell the same from
// a pipe as from a file (but the sizes), and agree with the reader: what
// the reader decrypts, inspection takes, with the same version and the
// sizes of what was decrypted; where the reader refuses the header itself,
// inspection refuses it with the same words.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "FuzzFiles.h"

namespace {

using fuzzfiles::Bytes;
using Kind = vendrillon::CipherError::Kind;

struct Inspected {
    std::optional<vendrillon::FileInfo> info;
    std::string error;
};

Inspected inspect(const Bytes& file, std::uint64_t length)
{
    vendrillon::MemorySource source(file);
    try {
        return {vendrillon::inspectHeader(source, length), {}};
    } catch (const vendrillon::CipherError& error) {
        return {std::nullopt, error.what()};
    }
}

void require(bool holds)
{
    if (!holds)
        std::abort();
}

bool bounded(const vendrillon::FileInfo& info)
{
    return info.extensions.size() <= vendrillon::keptExtensions
           && info.extensionCount >= info.extensions.size()
           && std::all_of(info.extensions.begin(), info.extensions.end(), [](const vendrillon::Extension& e) {
                  return e.identifier.size() <= vendrillon::keptExtensionBytes
                         && e.value.size() <= vendrillon::keptExtensionBytes
                         && e.identifier.size() <= e.identifierLength && e.value.size() <= e.valueLength;
              });
}

bool sameHeader(const vendrillon::FileInfo& a, const vendrillon::FileInfo& b)
{
    if (a.version != b.version || a.iterations != b.iterations || a.extensionCount != b.extensionCount
        || a.extensions.size() != b.extensions.size())
        return false;
    for (std::size_t i = 0; i < a.extensions.size(); ++i) {
        const vendrillon::Extension& x = a.extensions[i];
        const vendrillon::Extension& y = b.extensions[i];
        if (x.identifier != y.identifier || x.value != y.value || x.hasSeparator != y.hasSeparator
            || x.identifierLength != y.identifierLength || x.valueLength != y.valueLength
            || x.valueAllZero != y.valueAllZero)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Bytes file(data, data + size);
    const Inspected known = inspect(file, file.size());
    const Inspected piped = inspect(file, vendrillon::unknownLength);
    if (known.info) {
        require(bounded(*known.info) && known.info->ciphertextSize);
        // The length adds checks; it takes nothing away.
        require(piped.info && sameHeader(*known.info, *piped.info));
    }
    if (piped.info) {
        require(bounded(*piped.info) && !piped.info->ciphertextSize && !piped.info->plaintextSize);
    } else {
        require(!known.info && known.error == piped.error);
    }

    vendrillon::MemorySource source(file);
    vendrillon::MemorySink sink;
    try {
        const unsigned version = vendrillon::decryptAnyVersion(source, sink, fuzzfiles::password,
                                                               vendrillon::bufferSize, file.size());
        require(known.info && known.info->version == version);
        const std::uint64_t written = sink.bytes().size();
        if (known.info->plaintextSize)
            require(*known.info->plaintextSize == written);
        require(*known.info->ciphertextSize >= written && *known.info->ciphertextSize - written <= 16);
    } catch (const vendrillon::CipherError& error) {
        const Kind kind = error.kind();
        if (kind == Kind::notAesCrypt || kind == Kind::unknownVersion || kind == Kind::iterationsOutOfRange)
            require(!known.info && known.error == error.what());
    }
    return 0;
}
