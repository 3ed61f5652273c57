// Placeholder until the mail store lands.
#pragma once
#include <cstddef>
namespace marrowin {
class MailStore {
public:
    size_t accountCount() const { return 0; }
    void releaseAllMaildrops() {}
};
}  // namespace marrowin
