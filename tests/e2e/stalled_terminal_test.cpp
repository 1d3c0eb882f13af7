// pxsetup on a terminal that stops reading (a suspended terminal emulator
// or multiplexer, a stalled link): its queue fills, and still a signal
// that ends the program keeps the edits and ends it, the terminal's modes
// are given back, and a terminal that reads again shows the screen as it is.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <string>

#include "tests/e2e/edited_settings.h"
#include "tests/e2e/pty_harness.h"
#include "tests/support/fresh_directory.h"
#include "tests/support/px_dat.h"

namespace {

class StalledTerminal : public InFreshDirectory {
protected:
    void SetUp() override {
        InFreshDirectory::SetUp();
        writeBytes(directory + "/PX.DAT", before);
    }
    void waitFor(const char* text) { ASSERT_TRUE(session->waitForText(text)) << text << "\n" << session->screenText(); }
    // Starts, and from the path page comes back to the menu with the SLMAIL
    // path edited.
    void startAndEdit() {
        session.emplace();
        ASSERT_TRUE(session->start({.program = buildPath("pxsetup"), .workDir = directory}));
        waitFor(menuItem6);
        session->send("3");
        session->send(xterm::enter);
        waitFor("Path Setup Page");
        session->send("x");
        waitFor("C:\\SLMAILX");
        session->send(xterm::esc);
        waitFor(menuItem6);
        ASSERT_TRUE(session->waitForRest());
    }
    // The terminal stops reading while the program has plenty to draw: its
    // output backs up until the terminal's queue takes no more of it.
    // Ctrl+L at the menu draws the whole screen again (some 5 kB), each
    // sent once the one before is drawn or held up; a few dozen are more
    // than the queue holds.
    void stall() {
        session->setReading(false);
        for (int i = 0; i < 400 && !session->outputHeldUp(); i++) {
            session->send("\x0c");
            ASSERT_TRUE(session->waitUntil([&] { return session->outputHeldUp() || session->takenEveryKey(); }))
                << "the program neither drew the screen nor waited for the terminal to take it";
        }
        ASSERT_TRUE(session->outputHeldUp()) << "the terminal's queue never filled";
    }
    std::string rowsAboveTheClock() {
        std::string text;
        for (int row = 0; row < 24; row++) text += session->rowText(row) + "\n";
        return text;
    }

    std::optional<PtySession> session;
};

TEST_F(StalledTerminal, EndingSignalKeepsTheEditsAndEndsTheProgram) {
    for (int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        std::remove((directory + "/PX.DAT.save").c_str());
        startAndEdit();
        ASSERT_NO_FATAL_FAILURE(stall());
        session->kill(signal);
        // Still not reading: the end may not wait for the terminal. (The
        // time is a guard against a program that never ends.)
        ASSERT_TRUE(session->waitForExit(5000)) << "the program did not end on a terminal that stopped reading";
        EXPECT_EQ(session->termSignal(), signal);
        EXPECT_EQ(readBytes(directory + "/PX.DAT"), before);
        EXPECT_EQ(readBytes(directory + "/PX.DAT.save"), edited);
        session->setReading(true);
        ASSERT_TRUE(session->waitForExit());  // what it wrote, read to its end
        EXPECT_TRUE(session->modesRestored());
    }
}

TEST_F(StalledTerminal, KeysTypedMeanwhileActAndTheScreenComesBackTrue) {
    startAndEdit();
    const std::string menu = rowsAboveTheClock();
    ASSERT_NO_FATAL_FAILURE(stall());
    // From the menu to the path page, one more letter, back to the menu:
    // typed while the program's output is held up, and it still is.
    session->send(std::string("3") + xterm::enter);
    session->send("x");
    session->send(xterm::esc);
    EXPECT_TRUE(session->waitUntil([&] { return session->outputHeldUp(); }));
    EXPECT_TRUE(session->running());
    session->setReading(true);
    ASSERT_TRUE(session->waitUntil([&] { return rowsAboveTheClock() == menu; }, 10000)) << "expected:\n"
                                                                                        << menu << "shown:\n"
                                                                                        << session->screenText();
    session->send("3");
    session->send(xterm::enter);
    waitFor("C:\\SLMAILXX");
    session->send(xterm::esc);
    waitFor(menuItem6);
    session->send(xterm::esc);
    waitFor(saveQuestion);
    session->send("S");
    ASSERT_TRUE(session->waitForExit());
    EXPECT_EQ(session->exitCode(), 0);
    EXPECT_FALSE(session->altScreen());
    EXPECT_TRUE(session->modesRestored());
    EXPECT_EQ(readBytes(directory + "/PX.DAT"), pxDatWithSlmail("C:\\SLMAILXX"));
}

}  // namespace
