#include "common/PortNumber.h"

#include "common/LeadingNumber.h"

#include <cmath>
#include <limits>

namespace velkar {

std::optional<qint16> portFromText(const QString& text) {
    const double rounded = std::nearbyint(leadingNumber(text));
    // Written so that a value that is not a number fails the test as well.
    if (!(rounded >= std::numeric_limits<qint16>::min() &&
          rounded <= std::numeric_limits<qint16>::max()))
        return std::nullopt;
    return static_cast<qint16>(rounded);
}

} // namespace velkar
