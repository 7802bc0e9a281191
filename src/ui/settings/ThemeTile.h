#pragma once

#include "platform/SettingsKeys.h"

#include <QAbstractButton>

class Settings;

// One choice of appearance: a miniature window drawn in the scheme it stands for, over its
// name. Pressing it writes its value to "appTheme"; it is shown selected while "appTheme" holds
// exactly that value. The tiles of one row are a group of radio buttons: Tab stops on the
// selected one (the first while none is), and the arrows choose the one before or after.
class ThemeTile final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ThemeTile)
    // What a screen reader reads as the radio button's checked state.
    Q_PROPERTY(bool selected READ isSelected)

public:
    ThemeTile(const QString& name, const QString& value, Settings& settings, QWidget* parent = nullptr);

    QString value() const { return m_value; }
    bool isSelected() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QRectF cardRect() const;
    // The tiles of this one's row, in their order.
    QList<ThemeTile*> row() const;
    // Makes the row's one Tab stop the selected tile, or its first while none is.
    void updateTabStops() const;

    QString m_value;
    Settings& m_settings;
};
