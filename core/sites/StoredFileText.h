#pragma once

#include "sites/SiteEntry.h"
#include "sites/SiteGroup.h"
#include "sites/SiteId.h"

#include <QByteArray>
#include <QList>

#include <optional>

class QIODevice;

// sites.json as its JSON text says it, before the store's rules (ids above
// zero, never two sites one id) are applied. It is read by a streaming
// parser straight into these lists: at thousands of sites a document tree of
// the file cost a start more than everything else it does. What it reads is
// what QJsonDocument reads: a value of another type than expected converts as
// QJsonValue converts it (a number to 0, a text to empty, a list to empty),
// of a key given twice the last one counts, nesting ends at Qt's depth, and a
// text that only Qt's parser takes (a byte order mark, a raw tab in a
// string) is read by Qt's parser.
struct StoredFileText
{
    int version = 0;
    SiteId nextId = 0;
    QList<SiteId> retired; // as written, zero for an entry that is no whole number
    // Each site's entry as the store keeps it, so that the store takes the
    // list as it is: at thousands of sites a copy is felt at start-up.
    QList<SiteEntry> sites;
    // The groups the sites' options name, with their alert channels.
    QList<SiteGroup> groups;

    // Nothing when the text is not JSON, or its root is not an object.
    static std::optional<StoredFileText> parse(const QByteArray& json);
    // The same, read from the device a block at a time from where it stands.
    static std::optional<StoredFileText> read(QIODevice& device);
};
