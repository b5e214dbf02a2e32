/*
 * Declares as pure virtual calls what a user of the NFC list may ask of it; addEntry and
 * removeEntry take the entry by non-const reference, so an implementation can write to the
 * caller's object.
 */
#pragma once
// The NFC white list as the module sees it.

#include "CNFCWhiteListEntry.h"

#include <QList>

class INFCWhiteListManager
{
public:
    virtual ~INFCWhiteListManager() = default;

    virtual bool initialize() = 0;
    virtual bool isInitialized() const = 0;
    virtual bool containsEntry(const CNFCWhiteListEntry& item) = 0;
    virtual bool addEntry(CNFCWhiteListEntry& item) = 0;
    virtual bool removeEntry(CNFCWhiteListEntry& item) = 0;
    virtual bool clearWhiteList() = 0;
    virtual QString exportWhiteList() = 0;
    virtual void whiteList(QList<CNFCWhiteListEntry>& list) = 0;
    virtual bool findEntry(const CNFCWhiteListEntry& item, CNFCWhiteListEntry& found) = 0;
};
