// The 32 x 32 pictures of the tool bars, by slot.
#pragma once

#include <QIcon>

class QToolButton;

namespace toolPictures {

constexpr int count = 14;

// Slot names used by the main tool bar; the other slots belong to the MAIL and Account pages.
enum Slot {
    logToView = 0,
    serverRunning = 1,
    serverStatus = 2,
    logToFile = 3,
    serverStopped = 4,
    exitProgram = 5,
    logStopped = 8,
};

// The same QIcon object for a slot every time, so a button's icon can be compared by cacheKey().
const QIcon& icon(int slot);

// Gives a tool button its picture and tip.
void show(QToolButton* button, int slot, const QString& tip);

}  // namespace toolPictures
