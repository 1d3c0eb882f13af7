// The fixture of moddesc's unit tests: a fresh directory that holds "up",
// the upload directory the tests fill, and up's handle once it is opened.
#pragma once
#include "tests/support/fresh_directory.h"

class InUploadDirectory : public InFreshDirectory {
protected:
    void SetUp() override;
    void TearDown() override;
    // Opens up (closed again after the test); the handle, -1 on failure.
    int openUp();
    int handle = -1;
};
