// The Pass Gen tab: the PPP set, or any mix of the four character classes.
#include "gui/mainUi.h"

#include <optional>

#include "gui/PasswordGenerator.h"
#include "gui/StatusText.h"
#include "gui/guiMain.h"

// Connected to the PPP box's toggled signal: while PPP is checked, the four class boxes are greyed
// out but keep their checks, as passgenRun ignores them then.
void mainUi::_toggle()
{
    const bool classesUsable = !ui->pppCbox->isChecked();
    ui->lowerCbox->setEnabled(classesUsable);
    ui->upperCbox->setEnabled(classesUsable);
    ui->numCbox->setEnabled(classesUsable);
    ui->specialCbox->setEnabled(classesUsable);
}

void mainUi::_passgen()
{
    runAction(&mainUi::passgenRun);
}

void mainUi::passgenRun()
{
    // Cleared first so no earlier press's pool carries over; with upper and lower checked the pool
    // is 26 + 26 = 52 characters.
    chars.clear();
    if (ui->pppCbox->isChecked()) {
        chars = pppChars;
    } else {
        if (ui->upperCbox->isChecked())
            chars += upperChars;
        if (ui->lowerCbox->isChecked())
            chars += lowerChars;
        if (ui->numCbox->isChecked())
            chars += numChars;
        if (ui->specialCbox->isChecked())
            chars += specialChars;
    }
    // Happens only with PPP off and no class checked.
    if (chars.isEmpty()) {
        showStatus(statusText::asError(QStringLiteral("Please select a character set!")));
        return;
    }

    if (whileRunning)
        whileRunning();
    const std::optional<QString> password = passgen::generate(chars, ui->lengthSbox->value());
    // With no password drawn, the history is left untouched.
    if (!password) {
        showStatus(statusText::asError(QStringLiteral("Unable to draw random characters!")));
        return;
    }

    passgen::appendToHistory(*ui->historyEdit, *password);
    showStatus(statusText::asGeneratorSuccess(QStringLiteral("Password generated successfully.")));
}
