// Answers the toolkit's own texts (the buttons of message and input boxes, the
// edit menus, the file chooser) from the language table, so a Chinese session
// shows them in Chinese whatever translations the system has installed.
#pragma once

#include <QTranslator>

#include <vector>

class TLangTranslator : public QTranslator {
public:
    using QTranslator::QTranslator;

    // The table's text for a toolkit text it knows, in the current language; an
    // empty text (the toolkit's own) for any other, and off the user-interface thread.
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }
};

// Every language key the translator answers with.
std::vector<const char*> ToolkitTextKeys();
