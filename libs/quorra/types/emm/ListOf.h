#pragma once
// A list of energy-meter records (identifications, states or samples) as the JSON array the
// energy-meter service puts on the bus: one object per element, in list order.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <functional>

namespace emm {

template <class T>
class ListOf : public QList<T>
{
public:
    using Predicate = std::function<bool(const T&)>;

    virtual QJsonArray ToJsonArray() const
    {
        QJsonArray array;
        for (const T& element : *this) {
            QJsonObject object;
            element.ToJson(object);
            array.append(object);
        }
        return array;
    }

    virtual QJsonValue ToJsonValue() const { return ToJsonArray(); }

    // Replaces the content only when the value is an array and every element reads.
    virtual bool SetJson(const QJsonValue& json)
    {
        if (!json.isArray())
            return false;
        const QJsonArray array = json.toArray();
        QList<T> next;
        next.reserve(array.size());
        for (const QJsonValue& value : array) {
            T element;
            if (!element.SetJson(value))
                return false;
            next.append(element);
        }
        QList<T>::operator=(next);
        return true;
    }

    virtual int FindFirst(const Predicate& predicate) const
    {
        for (int i = 0; i < this->size(); ++i) {
            if (predicate(this->at(i)))
                return i;
        }
        return -1;
    }

    virtual int FindLast(const Predicate& predicate) const
    {
        for (int i = this->size() - 1; i >= 0; --i) {
            if (predicate(this->at(i)))
                return i;
        }
        return -1;
    }

    // Returns how many elements were removed.
    virtual int RemoveIf(const Predicate& predicate)
    {
        int removed = 0;
        for (int i = this->size() - 1; i >= 0; --i) {
            if (predicate(this->at(i))) {
                this->removeAt(i);
                ++removed;
            }
        }
        return removed;
    }

    // Compact array text; "[]" when empty.
    virtual QString ToString() const
    {
        return QString::fromUtf8(QJsonDocument(ToJsonArray()).toJson(QJsonDocument::Compact));
    }
};

} // namespace emm
