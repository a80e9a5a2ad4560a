// Test support: a log listener that keeps the entries it is given, and the attributes of an entry as texts.
#pragma once

#include "corvel/bags_json/VValueBag.h"
#include "corvel/kernel/ILogger.h"
#include "corvel/values/VValueSingle.h"

#include "tests/support/TextTestSupport.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace corv::test {

/// One attribute of an entry: its name and its value as text.
using LogAttribute = std::pair<std::string, std::string>;

/// Keeps every entry it receives (retained) until it is destroyed or cleared. Entries may arrive from the
/// logger's task: they are read under the listener's lock.
class RecordingLogListener : public ILogListener {
public:
    void PutLogBags(const std::vector<const VValueBag*>& entries) override {
        std::lock_guard<std::mutex> lock(fMutex);
        for (const VValueBag* entry : entries) {
            entry->Retain();
            fEntries.push_back(entry);
        }
    }

    /// The attributes of each entry kept so far whose level is at most `maxLevel`, in their order.
    std::vector<std::vector<LogAttribute>> Entries(uint32_t maxLevel) {
        std::lock_guard<std::mutex> lock(fMutex);
        std::vector<std::vector<LogAttribute>> kept;
        for (const VValueBag* entry : fEntries) {
            if (ILoggerBagKeys::level.Get(entry) > maxLevel)
                continue;
            std::vector<LogAttribute> attributes;
            for (VIndex n = 1; n <= entry->GetAttributesCount(); ++n) {
                VString name;
                const VValueSingle* value = entry->GetNthAttribute(n, &name);
                VString text;
                if (value != nullptr)
                    value->GetString(text);
                attributes.emplace_back(UTF8(name), UTF8(text));
            }
            kept.push_back(std::move(attributes));
        }
        return kept;
    }

    void Clear() {
        std::lock_guard<std::mutex> lock(fMutex);
        for (const VValueBag* entry : fEntries)
            entry->Release();
        fEntries.clear();
    }

protected:
    ~RecordingLogListener() override { Clear(); }

private:
    std::mutex fMutex;
    std::vector<const VValueBag*> fEntries;
};

/// The names of the attributes, in their order.
inline std::vector<std::string> AttributeNames(const std::vector<LogAttribute>& entry) {
    std::vector<std::string> names;
    for (const LogAttribute& attribute : entry)
        names.push_back(attribute.first);
    return names;
}

/// The value of the attribute, or "<absent>".
inline std::string AttributeValue(const std::vector<LogAttribute>& entry, const std::string& name) {
    for (const LogAttribute& attribute : entry) {
        if (attribute.first == name)
            return attribute.second;
    }
    return "<absent>";
}

} // namespace corv::test
