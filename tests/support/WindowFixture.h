#pragma once

#include "shell/Startup.h"
#include "shell/frmDataInn.h"
#include "tests/support/ServicesFixture.h"

#include <memory>

namespace velkar::test {

// The main window on those services.
struct WindowFixture : ServicesFixture {
    using ServicesFixture::ServicesFixture;

    // Builds the window and runs its load step (which shows it).
    frmDataInn& load() {
        window = std::make_unique<frmDataInn>(services);
        Form_Load(*window);
        return *window;
    }
    // Builds the window without running the load step.
    frmDataInn& build() {
        window = std::make_unique<frmDataInn>(services);
        return *window;
    }

    std::unique_ptr<frmDataInn> window;
};

} // namespace velkar::test
