// Property: any record, saved to PX.DAT and loaded again, comes back
// identical, and the file holds exactly the layout (every text and its 0
// byte, then the two numbers). Random records from a fixed seed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "setup/settings/config.h"
#include "tests/support/settings_here.h"
#include "tests/support/fresh_directory.h"

namespace {

// The 100 texts of a record, in file order.
std::vector<Str80*> textsOf(ConfigRecord& record) {
    std::vector<Str80*> texts = {&record.slmailPath,       &record.dizAppendText,  &record.rejectsPath,
                                 &record.virusScanCommand, &record.preservedText1, &record.preservedText2};
    for (int i = 1; i <= listEntries; i++) texts.push_back(&record.rejectExtensions[i]);
    for (int i = 1; i <= listEntries; i++) texts.push_back(&record.rejectNames[i]);
    for (int i = 1; i <= listEntries; i++) texts.push_back(&record.acceptExtensions[i]);
    for (int n = 1; n <= archiveTypes; n++) {
        texts.push_back(&record.archiveExtension[n]);
        texts.push_back(&record.integrityCommand[n]);
        texts.push_back(&record.decompressCommand[n]);
    }
    for (Str80* text :
         {&record.recompressCommand, &record.commentCommand, &record.deleteCommand, &record.recompressExtension})
        texts.push_back(text);
    return texts;
}

std::string bytesOf(const Str80& text) { return std::string(chars(text)); }

// A fresh directory as the other file tests have, but in memory where the
// machine has it: thousands of saves, each flushed to disk, would otherwise
// wait on the disk for seconds.
class ConfigRoundTrip : public InFreshDirectory {
protected:
    ConfigRoundTrip() : InFreshDirectory(true) {}
};

// Half the draws come from the edges, where a reader or a writer slips: the
// empty and the full text and the lengths next to them; the bytes next to
// the 0 that ends a field, the line ends, Ctrl+Z, and the ends of the code
// page; the ends of a 16-bit number and the values around its byte boundary.
// The other half are uniform, so that with 300 records every length and
// every byte still comes up hundreds of times.
struct EdgeBiased {
    std::mt19937 random{20261222};
    std::bernoulli_distribution onEdge{0.5};

    int pick(int low, int high, const std::vector<int>& edges) {
        if (onEdge(random)) return edges[std::uniform_int_distribution<size_t>(0, edges.size() - 1)(random)];
        return std::uniform_int_distribution<int>(low, high)(random);
    }
    int length() { return pick(0, 80, {0, 1, 79, 80}); }
    int byte() { return pick(1, 255, {1, 2, 9, 10, 13, 26, 127, 128, 254, 255}); }
    int number() {
        return pick(INT16_MIN, INT16_MAX, {INT16_MIN, INT16_MIN + 1, -256, -255, -1, 0, 1, 255, 256, INT16_MAX});
    }
};

TEST_F(ConfigRoundTrip, RandomRecordsComeBackIdentical) {
    EdgeBiased draw;
    const int records = 300;
    for (int r = 0; r < records; r++) {
        ConfigRecord saved{};
        size_t expectedSize = 4;
        std::vector<std::string> written;
        for (Str80* text : textsOf(saved)) {
            int count = draw.length();
            for (int i = 0; i < count; i++) text->text[i] = static_cast<unsigned char>(draw.byte());
            text->text[count] = 0;
            expectedSize += count + 1;
            written.push_back(bytesOf(*text));
        }
        saved.extraValue1 = static_cast<int16_t>(draw.number());
        saved.extraValue2 = static_cast<int16_t>(draw.number());

        ASSERT_TRUE(saveHere(saved)) << "record " << r << ": " << lastSave.reason;
        struct stat file {};
        ASSERT_EQ(stat("PX.DAT", &file), 0) << "record " << r;
        ASSERT_EQ(static_cast<size_t>(file.st_size), expectedSize) << "record " << r;

        ConfigRecord loaded{};
        ASSERT_TRUE(loadHere(loaded)) << "record " << r;
        std::vector<Str80*> back = textsOf(loaded);
        for (size_t f = 0; f < back.size(); f++)
            ASSERT_EQ(bytesOf(*back[f]), written[f]) << "record " << r << ", field " << f + 1;
        ASSERT_EQ(loaded.extraValue1, saved.extraValue1) << "record " << r;
        ASSERT_EQ(loaded.extraValue2, saved.extraValue2) << "record " << r;
    }
}

}  // namespace
