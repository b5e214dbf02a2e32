// norrow_tool: decodes an EXI stream given as hex into JSON and encodes such JSON back.
//   norrow_tool decode <sap|xmlsig|iso|0..4> <hex|->
//   norrow_tool encode [--fragment] <json|->
//   norrow_tool roundtrip <sap|xmlsig|iso|0..4> <hex|->   (decode, encode, compare)

#include "ExiJson.h"

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

namespace {

// Gives back the text as it stands, or all of standard input when it is "-". A second such read
// would find the input used up, so each command calls this once.
std::string argument(const char* text)
{
    if (std::string(text) != "-")
        return text;
    return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
}

int schemaNumber(const std::string& name)
{
    if (name == "sap")
        return EXI_SCHEMA_SET_SAP;
    if (name == "xmlsig")
        return EXI_SCHEMA_SET_XMLSIG;
    if (name == "iso")
        return EXI_SCHEMA_SET_ISO;
    // Tests form alone: schemaSet has three cases, so at least two of these five digits have no
    // table there.
    if (name.size() == 1 && name[0] >= '0' && name[0] <= '4')
        return name[0] - '0';
    return -1;
}

// Drops blanks, tabs and line ends everywhere, not just at the ends, so "80 98\n" reaches fromHex
// as "8098".
std::string trimmed(std::string text)
{
    std::string out;
    for (char c : text) {
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
            out.push_back(c);
    }
    return out;
}

int usage()
{
    std::fprintf(stderr, "usage: norrow_tool decode <schema> <hex|->\n"
                         "       norrow_tool encode [--fragment] <json|->\n"
                         "       norrow_tool roundtrip <schema> <hex|->\n");
    return 2;
}

} // namespace

// Exit status 2 means a bad command line or unreadable input, 1 a failed coding or a differing
// round trip, 0 success.
int main(int argc, char** argv)
{
    using namespace norrow::json;
    if (argc < 3)
        return usage();
    const std::string command = argv[1];
    if (command == "decode" || command == "roundtrip") {
        if (argc != 4)
            return usage();
        const int schema = schemaNumber(argv[2]);
        std::vector<uint8_t> bytes;
        // The schema test comes first, so a bad name fails without waiting for standard input.
        if (schema < 0 || !fromHex(trimmed(argument(argv[3])), &bytes)) {
            std::fprintf(stderr, "bad schema set or hex\n");
            return 2;
        }
        const Decoded decoded = decode(uint8_t(schema), bytes);
        if (decoded.status != EXI_STATUS_OK) {
            std::fprintf(stderr, "decode failed: status %u\n", unsigned(decoded.status));
            return 1;
        }
        if (command == "decode") {
            std::cout << decoded.document.dump(2) << "\n";
            return 0;
        }
        const Encoded encoded = encode(decoded.document);
        // Bytes after the decoded document stay out of the comparison: with 10 bytes given and a
        // length of 8, the first 8 must match.
        const std::vector<uint8_t> consumed(bytes.begin(), bytes.begin() + decoded.length);
        std::cout << toHex(encoded.bytes) << "\n";
        if (encoded.status != EXI_STATUS_OK || encoded.bytes != consumed) {
            std::fprintf(stderr, "round trip differs (status %u)\n", unsigned(encoded.status));
            return 1;
        }
        return 0;
    }
    if (command == "encode") {
        bool fragment = false;
        int at = 2;
        if (std::string(argv[at]) == "--fragment") {
            fragment = true;
            ++at;
        }
        // Exactly one argument must remain. For "encode --fragment" alone, at and argc are both 3,
        // so it stops before argv[3] is used.
        if (at != argc - 1)
            return usage();
        // With false as last argument the parser does not throw on malformed text but returns a
        // discarded value.
        const auto document = nlohmann::json::parse(argument(argv[at]), nullptr, false);
        if (document.is_discarded()) {
            std::fprintf(stderr, "bad JSON\n");
            return 2;
        }
        const Encoded encoded = encode(document, fragment);
        if (!encoded.error.empty() || encoded.status != EXI_STATUS_OK) {
            std::fprintf(stderr, "encode failed: status %u %s\n", unsigned(encoded.status), encoded.error.c_str());
            return 1;
        }
        std::cout << toHex(encoded.bytes) << "\n";
        return 0;
    }
    return usage();
}
