#pragma once

#include <QString>

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

// The preferences file in the user's home directory.
QString prefsFile();

// The seven default keys, in the order every saved file lists them.
const Json &prefsDefaults();

// The user's few settings, kept in a small JSON file. One instance, shared by every tab.
class Prefs
{
public:
    Prefs();
    explicit Prefs(const QString &path);

    // The stored value; the fallback only when the key is absent (a stored null stays null).
    Json get(const std::string &key, const Json &fallback = nullptr) const;
    // A stored text as a QString; the fallback when the key is absent or holds no text.
    QString text(const std::string &key, const QString &fallback = {}) const;
    // Stores the value and writes the whole file at once.
    void set(const std::string &key, const Json &value);
    Json all() const { return m_data; }

    void load();
    void save();

    QString path() const { return m_path; }

private:
    QString m_path;
    Json m_data;
};
