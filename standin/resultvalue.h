#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace standin {

struct LiveSignal;

// Result format codes as the API numbers them.
enum ResultFormat : int {
    FormatChar = 0,
    FormatByte = 1,
    FormatInteger = 2,
    FormatWord = 3,
    FormatLong = 4,
    FormatDWord = 5,
    FormatText = 6,
    FormatBinary = 7,
    FormatReal = 8,
};

// One simulated result. Texts and binary data are raw bytes, as the API hands them out.
struct ResultValue
{
    std::string name;
    int format = FormatText;
    bool isReal = false; // the number was given as a real (format 8, or a fraction)
    long long integer = 0;
    double real = 0.0;
    bool hasNumber = false;
    std::string text;
    std::string binary;
    bool hasTextForm = false;
    std::string textForm; // replaces the text form below when given
    std::shared_ptr<const LiveSignal> live; // when set, the number is taken anew at each job's end
    // Binary only, fields of the parameters counting from 1 (0: none): the bytes are read from
    // a memory whose every byte is the low byte of its address.
    int memoryAddressField = 0;
    int memoryLengthField = 0;
};

using ResultSet = std::vector<ResultValue>;

// A number read back through one of the typed result calls.
struct NumericValue
{
    bool ok = false;
    bool isReal = false;
    long long integer = 0;
    double real = 0.0;
};

// Live results take their number for the moment t (seconds) a job ends; the demo generator
// fixes one moment the same way, so its INPA simulator agrees with the stand-in there.
void applyLiveValues(std::vector<ResultSet>& sets, double t);

// Memory reads take their bytes from the address (hex, "0x" optional) and length (decimal) in
// the job's parameters, split at ";"; a field that is missing or no number reads nothing.
void applyMemoryReads(std::vector<ResultSet>& sets, const std::string& parameters);

// The text __apiResultText gives with an empty format.
std::string textForm(const ResultValue& value);

// The value as the typed calls see it: integer formats narrowed to their own width first, text
// parsed as a number, binary never numeric.
NumericValue numericValue(const ResultValue& value);

// Narrowing as a C cast does it, with reals truncated towards zero and clamped to 64 bits first.
template<typename T> T narrowTo(const NumericValue& v)
{
    if constexpr (std::is_floating_point_v<T>) {
        return v.isReal ? static_cast<T>(v.real) : static_cast<T>(v.integer);
    } else {
        long long i = v.integer;
        if (v.isReal) {
            if (v.real >= 9.2e18)
                i = INT64_MAX;
            else if (v.real <= -9.2e18)
                i = INT64_MIN;
            else
                i = static_cast<long long>(v.real);
        }
        return static_cast<T>(i);
    }
}

} // namespace standin
