// The 16 x 16 pictures of the pop-up menus, by slot; a set apart from the tool bar pictures.
#pragma once

#include <QPixmap>

namespace menuPictures {

constexpr int count = 14;

enum Slot {
    checkMark = 0,
    exitProgram = 1,
    server = 2,
    clearLog = 4,
    undo = 6,
    copy = 7,
    cut = 8,
    deleteText = 9,
    paste = 10,
    openFile = 11,
    deleteAccount = 12,
    newAccount = 13,
};

// A null pixmap for a slot that no menu item uses (3 and 5) or one outside the set.
const QPixmap& pixmap(int slot);

}  // namespace menuPictures
