#pragma once

#include <QLocale>

// Qt's own texts, those of its dialogs and standard buttons, in the language of
// `locale`: the translations Qt ships for it (Debian's Qt translation package, in Qt's
// translations folder) installed into the running application, and for a Chinese
// locale the program's own words for the few texts of Qt's dialogs that Qt's Chinese
// leaves in English (the colour dialog's "Color" and "Hex"). Call once the application
// object exists. Answers whether Qt's base texts were found; without them Qt shows its
// texts in English, as it does for a locale it has no translation of.
bool installQtTexts(const QLocale& locale = QLocale());
