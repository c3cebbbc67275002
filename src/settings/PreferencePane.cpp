/*
 * Builds the settings window: a header with the version and the service switch, three tabs (tasks,
 * account, settings) and a help button. Every control saves its value straight into the shared
 * PreferencesManager. The manager's preferencesChanged signal runs updateFields, which copies the
 * stored values back into the widgets but spares a line edit the user is typing in, a focused port
 * box, a dragged slider and the PIN code fields while a change is under way. The constructor must
 * build the tabs before calling updateFields and setChangingPinCode(false), because those read the
 * widget pointers that the make...Tab methods set. updateFrame then sizes the window to the tab
 * shown, and runs again each time the tab changes.
 */
#include "PreferencePane.h"

#include "ServiceLauncher.h"
#include "TasksCollectionView.h"
#include "TasksController.h"
#include "platform/Localization.h"
#include "preferences/PreferencesManager.h"
#include "storage/NorviConnection.h"
#include "transformers/RenewalDateTransformer.h"

#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Every helper and lambda here looks the manager up at call time through this function, so none of
// them holds a reference of its own.
PreferencesManager &preferences()
{
    return PreferencesManager::sharedManager();
}

// A check box saved to the preferences each time the user flips it.
QCheckBox *settingButton(const QString &text, QWidget *parent, void (PreferencesManager::*setter)(bool))
{
    auto *button = new QCheckBox(text, parent);
    // Connected with parent as context, so the connection goes away with the parent. clicked
    // carries the new state, which goes straight to the setter through the member pointer.
    QObject::connect(button, &QCheckBox::clicked, parent, [setter](bool on) { (preferences().*setter)(on); });
    return button;
}

// A line edit saved when the user is done with it (Return or leaving it).
QLineEdit *settingField(QWidget *parent, QString (PreferencesManager::*getter)() const,
                        void (PreferencesManager::*setter)(const QString &))
{
    auto *field = new QLineEdit(parent);
    // The same lambda serves every field. getter and setter pick which preference it reads and
    // writes.
    QObject::connect(field, &QLineEdit::editingFinished, parent, [field, getter, setter] {
        // Clearing the flag lets setTextUnlessEdited refresh this field again. A field left marked
        // modified would be skipped by every later refresh.
        field->setModified(false);
        // Leaving an untouched field also sends editingFinished; the comparison keeps that from
        // writing an unchanged value back.
        if (field->text() != (preferences().*getter)()) {
            (preferences().*setter)(field->text());
        }
    });
    return field;
}

// QLineEdit::setText also clears the modified flag, moves the cursor to the end and drops the undo
// history, so it is only called when the text really differs.
void setTextUnlessEdited(QLineEdit *field, const QString &text)
{
    // What the user is typing stays until it is saved.
    if (!field->isModified() && field->text() != text) {
        field->setText(text);
    }
}

QLabel *statusImage(QWidget *parent)
{
    auto *image = new QLabel(parent);
    // The fixed size keeps room for a status icon, so the text beside it does not move when an
    // icon is set or cleared.
    image->setFixedSize(16, 16);
    return image;
}

} // namespace

PreferencePane::PreferencePane(const InstalledPrograms &programs, QWidget *parent)
    : QWidget(parent), m_programs(programs), m_launcher(new ServiceLauncher(programs.servicePath, this))
{
    setWindowTitle(localized("norvi Backup"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/norvi-backup.svg")));

    m_tabView = new QTabWidget(this);
    m_tabView->setDocumentMode(false);
    m_tabView->addTab(makeTasksTab(), localized("Tasks"));
    m_tabView->addTab(makeAccountTab(), localized("Account"));
    m_tabView->addTab(makeSettingsTab(), localized("Settings"));
    // A tab change resizes the window to the new tab's needs.
    connect(m_tabView, &QTabWidget::currentChanged, this, &PreferencePane::updateFrame);

    auto *helpButton = new QPushButton(localized("&Help"), this);
    helpButton->setObjectName(QStringLiteral("helpButton"));
    connect(helpButton, &QPushButton::clicked, this, &PreferencePane::showHelp);
    auto *footer = new QHBoxLayout;
    footer->addWidget(helpButton);
    footer->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(12);
    layout->addWidget(makeHeader());
    layout->addWidget(m_tabView, 1);
    layout->addLayout(footer);

    // Any change to the preferences, from this window or elsewhere, is shown in the fields.
    connect(&preferences(), &PreferencesManager::preferencesChanged, this, &PreferencePane::updateFields);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) {
            applicationDidBecomeActive();
        }
    });
    // launched is the outcome of replacing the service. It becomes isRunning, and serviceChecked
    // then tells listeners that the check begun by willSelect() is over.
    connect(m_launcher, &ServiceLauncher::replaced, this, [this](bool launched) {
        setIsRunning(launched);
        Q_EMIT serviceChecked();
    });
    // Needs every field pointer set by the make...Tab calls above.
    updateFields();
    // Both PIN code fields start with the stored code.
    setChangingPinCode(false);
    // Sizes the window to the first tab, the one shown at start.
    updateFrame();
}

PreferencePane::~PreferencePane()
{
    if (m_connection) {
        // The delegate is cleared before the close, so nothing the close reports can call back
        // into a pane being destroyed.
        m_connection->setDelegate(nullptr);
        m_connection->closeConnection();
    }
}

QWidget *PreferencePane::makeHeader()
{
    auto *header = new QWidget(this);
    auto *icon = new QLabel(header);
    icon->setPixmap(QIcon(QStringLiteral(":/icons/norvi-backup.svg")).pixmap(40, 40));
    auto *title = new QLabel(localized("norvi Backup"), header);
    QFont titleFont = title->font();
    // Example: a 10 pt system font gives a 13.5 pt bold title.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.35);
    titleFont.setBold(true);
    title->setFont(titleFont);
    // NORVI_VERSION is a string literal that must be defined when this file is built.
    m_versionField = new QLabel(localized("Version %1", QStringLiteral(NORVI_VERSION)), header);
    m_versionField->setObjectName(QStringLiteral("versionField"));
    // The placeholder role draws the version in the dimmed colour used for hints.
    m_versionField->setForegroundRole(QPalette::PlaceholderText);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->addWidget(title);
    titles->addWidget(m_versionField);

    m_serviceSwitch = new QCheckBox(localized("Automatic backups"), header);
    m_serviceSwitch->setObjectName(QStringLiteral("serviceSwitch"));
    m_serviceSwitch->setToolTip(localized("Turns the background service that runs the scheduled backups on or off."));
    // clicked, unlike toggled, is not sent by setChecked, so only the user's own click reaches
    // toggleState.
    connect(m_serviceSwitch, &QCheckBox::clicked, this, &PreferencePane::toggleState);

    auto *layout = new QHBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(icon);
    layout->addLayout(titles);
    layout->addStretch();
    layout->addWidget(m_serviceSwitch);
    return header;
}

QWidget *PreferencePane::makeTasksTab()
{
    auto *tab = new QWidget(this);
    // The controller is parented to the tab, so it is deleted along with the tab widget.
    m_tasksController = new TasksController(tab);
    connect(m_tasksController, &TasksController::launchTaskRequested, this, &PreferencePane::launchTask);
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(m_tasksController->tasksView());
    // The first task is ready for "Edit" and "Backup now".
    if (m_tasksController->collectionView()->count() > 0) {
        m_tasksController->collectionView()->setCurrentRow(0);
    }
    return tab;
}

QWidget *PreferencePane::makeAccountTab()
{
    auto *tab = new QWidget(this);

    auto *accountBox = new QGroupBox(localized("Account"), tab);
    // Each account field saves itself when the user is done with it, and only if its text differs
    // from the stored one.
    m_accountField = settingField(accountBox, &PreferencesManager::account, &PreferencesManager::setAccount);
    m_accountField->setObjectName(QStringLiteral("accountField"));
    m_passwordField = settingField(accountBox, &PreferencesManager::password, &PreferencesManager::setPassword);
    m_passwordField->setObjectName(QStringLiteral("passwordField"));
    m_passwordField->setEchoMode(QLineEdit::Password);
    m_serverField = settingField(accountBox, &PreferencesManager::server, &PreferencesManager::setServer);
    m_serverField->setObjectName(QStringLiteral("serverField"));
    m_serverField->setPlaceholderText(localized("Found when connecting"));
    // The range admits every TCP port number and rejects 0.
    m_portField = new QSpinBox(accountBox);
    m_portField->setObjectName(QStringLiteral("portField"));
    m_portField->setRange(1, 65535);
    // Without this, typing 8080 would save 8, 80, 808 and then 8080. Now valueChanged waits for
    // Return, a focus change or an arrow step.
    m_portField->setKeyboardTracking(false);
    // updateFields' setValue also sends valueChanged; the comparison keeps that from saving the
    // same port again.
    connect(m_portField, &QSpinBox::valueChanged, this, [](int port) {
        if (port != preferences().portNumber()) {
            preferences().setPortNumber(port);
        }
    });

    m_testConnectionButton = new QPushButton(localized("&Test connection"), accountBox);
    m_testConnectionButton->setObjectName(QStringLiteral("testConnectionButton"));
    connect(m_testConnectionButton, &QPushButton::clicked, this, &PreferencePane::testConnection);
    m_connectionStatusImage = statusImage(accountBox);
    m_connectionStatusImage->setObjectName(QStringLiteral("connectionStatusImage"));
    m_connectionStatusField = new QLabel(accountBox);
    m_connectionStatusField->setObjectName(QStringLiteral("connectionStatusField"));
    m_connectionStatusField->setWordWrap(true);
    auto *testRow = new QHBoxLayout;
    testRow->addWidget(m_testConnectionButton);
    testRow->addSpacing(4);
    testRow->addWidget(m_connectionStatusImage);
    testRow->addWidget(m_connectionStatusField, 1);

    auto *accountForm = new QFormLayout(accountBox);
    accountForm->addRow(localized("Account name:"), m_accountField);
    accountForm->addRow(localized("Password:"), m_passwordField);
    accountForm->addRow(localized("Server:"), m_serverField);
    accountForm->addRow(localized("Port:"), m_portField);
    accountForm->addRow(QString(), testRow);

    auto *usageBox = new QGroupBox(localized("Usage"), tab);
    m_filesInfoField = new QLabel(usageBox);
    m_filesInfoField->setObjectName(QStringLiteral("filesInfoField"));
    m_spaceInfoField = new QLabel(usageBox);
    m_spaceInfoField->setObjectName(QStringLiteral("spaceInfoField"));
    m_renewalDateField = new QLabel(usageBox);
    m_renewalDateField->setObjectName(QStringLiteral("renewalDateField"));
    auto *usageForm = new QFormLayout(usageBox);
    usageForm->addRow(localized("Files saved:"), m_filesInfoField);
    usageForm->addRow(localized("Space used:"), m_spaceInfoField);
    usageForm->addRow(localized("Renewal date:"), m_renewalDateField);

    auto *pinBox = new QGroupBox(localized("PIN code"), tab);
    auto *pinText = new QLabel(localized("Every file is packed with your PIN code before it is sent. Files stored "
                                         "earlier keep the PIN code they were packed with."),
                               pinBox);
    pinText->setWordWrap(true);
    m_pinCodeField = new QLineEdit(pinBox);
    m_pinCodeField->setObjectName(QStringLiteral("pinCodeField"));
    m_pinCodeConfirmationField = new QLineEdit(pinBox);
    m_pinCodeConfirmationField->setObjectName(QStringLiteral("pinCodeConfirmationField"));
    for (QLineEdit *field : {m_pinCodeField, m_pinCodeConfirmationField}) {
        field->setEchoMode(QLineEdit::Password);
        // An empty field shows the default PIN code as a hint.
        field->setPlaceholderText(preferences().defaultPinCode());
        // textEdited comes only from the user, never from setText. The first keystroke therefore
        // stops updateFields from overwriting both PIN code fields.
        connect(field, &QLineEdit::textEdited, this, [this] { setChangingPinCode(true); });
    }
    m_changePinCodeButton = new QPushButton(localized("&Change PIN code"), pinBox);
    m_changePinCodeButton->setObjectName(QStringLiteral("changePinCodeButton"));
    connect(m_changePinCodeButton, &QPushButton::clicked, this, &PreferencePane::changePinCode);
    auto *pinButtonRow = new QHBoxLayout;
    pinButtonRow->addStretch();
    pinButtonRow->addWidget(m_changePinCodeButton);
    auto *pinForm = new QFormLayout;
    pinForm->addRow(localized("New PIN code:"), m_pinCodeField);
    pinForm->addRow(localized("Confirmation:"), m_pinCodeConfirmationField);
    auto *pinLayout = new QVBoxLayout(pinBox);
    pinLayout->addWidget(pinText);
    pinLayout->addLayout(pinForm);
    pinLayout->addLayout(pinButtonRow);

    // The labels of the three boxes line up.
    const int labelWidth = std::max({accountForm->labelForField(m_accountField)->sizeHint().width(),
                                     usageForm->labelForField(m_renewalDateField)->sizeHint().width(),
                                     pinForm->labelForField(m_pinCodeField)->sizeHint().width()});
    // Every form takes the width of the widest of the three sample labels measured above, so their
    // fields start in one column.
    for (QFormLayout *form : {accountForm, usageForm, pinForm}) {
        for (int row = 0; row < form->rowCount(); ++row) {
            // Rows whose label cell holds no widget, such as the test row and the check box rows,
            // are skipped.
            if (QLayoutItem *label = form->itemAt(row, QFormLayout::LabelRole); label && label->widget()) {
                label->widget()->setMinimumWidth(labelWidth);
            }
        }
    }

    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);
    layout->addWidget(accountBox);
    layout->addWidget(usageBox);
    layout->addWidget(pinBox);
    layout->addStretch();
    return tab;
}

QWidget *PreferencePane::makeSettingsTab()
{
    auto *tab = new QWidget(this);

    auto *backupBox = new QGroupBox(localized("Backups"), tab);
    m_compressionLevelField = new QSlider(Qt::Horizontal, backupBox);
    m_compressionLevelField->setObjectName(QStringLiteral("compressionLevelField"));
    // Ten steps, 0 to 9. PageUp and PageDown move one level at a time.
    m_compressionLevelField->setRange(0, 9);
    m_compressionLevelField->setPageStep(1);
    m_compressionLevelField->setTickPosition(QSlider::TicksBelow);
    // With tracking off, dragging from 2 to 7 saves 7 once on release instead of 3, 4, 5, 6 and 7.
    m_compressionLevelField->setTracking(false);
    // Compared first, so a value set by updateFields is not saved back.
    connect(m_compressionLevelField, &QSlider::valueChanged, this, [](int level) {
        if (level != preferences().compressionLevel()) {
            preferences().setCompressionLevel(level);
        }
    });
    auto *compressionRow = new QHBoxLayout;
    compressionRow->addWidget(new QLabel(localized("Faster"), backupBox));
    compressionRow->addWidget(m_compressionLevelField, 1);
    compressionRow->addWidget(new QLabel(localized("Smaller"), backupBox));
    // Each check box writes its preference on every click. updateFields sets its checked state
    // from the stored value.
    m_sendLogsButton = settingButton(localized("Mail me the report of each backup"), backupBox,
                                     &PreferencesManager::setSendLogs);
    m_sendLogsButton->setObjectName(QStringLiteral("sendLogsButton"));
    m_saveKeyOnServerButton = settingButton(localized("Keep a copy of my PIN code on the server"), backupBox,
                                            &PreferencesManager::setSaveKeyOnServer);
    m_saveKeyOnServerButton->setObjectName(QStringLiteral("saveKeyOnServerButton"));
    m_checkUpdateButton =
        settingButton(localized("Check for updates at start"), backupBox, &PreferencesManager::setCheckUpdate);
    m_checkUpdateButton->setObjectName(QStringLiteral("checkUpdateButton"));
    m_disableSleepButton = settingButton(localized("Keep the computer awake during a backup"), backupBox,
                                         &PreferencesManager::setDisableSleep);
    m_disableSleepButton->setObjectName(QStringLiteral("disableSleepButton"));
    m_disableProgressWindowButton = settingButton(localized("Don't show the progress window"), backupBox,
                                                  &PreferencesManager::setDisableProgressWindow);
    m_disableProgressWindowButton->setObjectName(QStringLiteral("disableProgressWindowButton"));
    m_runTaskButton = settingButton(localized("Run missed backups when the service starts"), backupBox,
                                    &PreferencesManager::setRunTask);
    m_runTaskButton->setObjectName(QStringLiteral("runTaskButton"));
    auto *backupForm = new QFormLayout(backupBox);
    backupForm->addRow(localized("Compression:"), compressionRow);
    for (QCheckBox *button : {m_sendLogsButton, m_saveKeyOnServerButton, m_checkUpdateButton, m_disableSleepButton,
                              m_disableProgressWindowButton, m_runTaskButton}) {
        // An empty label puts the check box in the field column, under the slider.
        backupForm->addRow(QString(), button);
    }

    auto *configurationBox = new QGroupBox(localized("Configuration"), tab);
    auto *exportButton = new QPushButton(localized("&Export..."), configurationBox);
    exportButton->setObjectName(QStringLiteral("exportButton"));
    connect(exportButton, &QPushButton::clicked, this, &PreferencePane::exportConfiguration);
    auto *importButton = new QPushButton(localized("&Import..."), configurationBox);
    importButton->setObjectName(QStringLiteral("importButton"));
    connect(importButton, &QPushButton::clicked, this, &PreferencePane::importConfiguration);
    auto *configurationText =
        new QLabel(localized("The account, the settings and the tasks in one file, to set up another computer."),
                   configurationBox);
    configurationText->setWordWrap(true);
    auto *configurationButtons = new QHBoxLayout;
    configurationButtons->addWidget(exportButton);
    configurationButtons->addWidget(importButton);
    configurationButtons->addStretch();
    auto *configurationLayout = new QVBoxLayout(configurationBox);
    configurationLayout->addWidget(configurationText);
    configurationLayout->addLayout(configurationButtons);

    auto *explorerBox = new QGroupBox(localized("Explorer"), tab);
    auto *showExplorerButton = new QPushButton(localized("&Open Explorer"), explorerBox);
    showExplorerButton->setObjectName(QStringLiteral("showExplorerButton"));
    connect(showExplorerButton, &QPushButton::clicked, this, &PreferencePane::showExplorer);
    auto *createExplorerButton = new QPushButton(localized("Co&py Explorer..."), explorerBox);
    createExplorerButton->setObjectName(QStringLiteral("createExplorerButton"));
    createExplorerButton->setToolTip(
        localized("Writes a copy of the explorer that carries your account, for example onto a USB stick."));
    connect(createExplorerButton, &QPushButton::clicked, this, &PreferencePane::createExplorer);
    m_explorerCreationStatusImage = statusImage(explorerBox);
    m_explorerCreationStatusImage->setObjectName(QStringLiteral("explorerCreationStatusImage"));
    m_explorerCreationStatusField = new QLabel(explorerBox);
    m_explorerCreationStatusField->setObjectName(QStringLiteral("explorerCreationStatusField"));
    auto *explorerLayout = new QHBoxLayout(explorerBox);
    explorerLayout->addWidget(showExplorerButton);
    explorerLayout->addWidget(createExplorerButton);
    explorerLayout->addSpacing(4);
    explorerLayout->addWidget(m_explorerCreationStatusImage);
    explorerLayout->addWidget(m_explorerCreationStatusField, 1);

    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);
    layout->addWidget(backupBox);
    layout->addWidget(configurationBox);
    layout->addWidget(explorerBox);
    layout->addStretch();
    return tab;
}

void PreferencePane::updateFrame()
{
    // Only the tab shown asks for room, so the window fits it.
    for (int index = 0; index < m_tabView->count(); ++index) {
        QWidget *page = m_tabView->widget(index);
        const bool shown = index == m_tabView->currentIndex();
        page->setSizePolicy(shown ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                            shown ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    }
    // Tells the layouts that the tab view's size hint has changed.
    m_tabView->updateGeometry();
    // Skipped when the pane is inside another window, whose layout decides its size.
    if (isWindow()) {
        // The width only grows, while the height follows the hint both ways. Example: at 700 px
        // wide with a hint of 560, the width stays 700 and the height becomes the tab's.
        resize(std::max(width(), sizeHint().width()), sizeHint().height());
    }
}

void PreferencePane::updateFields()
{
    PreferencesManager &manager = preferences();
    setTextUnlessEdited(m_accountField, manager.account());
    setTextUnlessEdited(m_passwordField, manager.password());
    setTextUnlessEdited(m_serverField, manager.server());
    // A focused spin box may hold a number still being typed, which setValue would replace.
    if (!m_portField->hasFocus()) {
        m_portField->setValue(manager.portNumber());
    }
    m_filesInfoField->setText(manager.filesInfo());
    m_spaceInfoField->setText(manager.spaceInfo());
    // A text in another form than the usual one is still worth showing as it is.
    const QString renewalText = manager.renewalDate().trimmed();
    const QVariant renewal = RenewalDateTransformer::transformedValue(renewalText);
    // Three outcomes: a date read from the text is shown in the user's locale long format, an
    // empty text shows "-", and any other text is shown as stored.
    m_renewalDateField->setText(renewal.isValid()      ? QLocale().toString(renewal.toDate(), QLocale::LongFormat)
                                : renewalText.isEmpty() ? QStringLiteral("-")
                                                        : renewalText);
    // While a new PIN code is being typed, both fields keep the user's text until
    // setChangingPinCode(false).
    if (!m_changingPinCode) {
        setTextUnlessEdited(m_pinCodeField, manager.pinCode());
        setTextUnlessEdited(m_pinCodeConfirmationField, manager.pinCode());
    }
    // Moving the handle under the user's finger would make the slider jump while it is dragged.
    if (!m_compressionLevelField->isSliderDown()) {
        m_compressionLevelField->setValue(manager.compressionLevel());
    }
    // setChecked does not send clicked, so these updates never write back to the preferences.
    m_sendLogsButton->setChecked(manager.sendLogs());
    m_saveKeyOnServerButton->setChecked(manager.saveKeyOnServer());
    m_checkUpdateButton->setChecked(manager.checkUpdate());
    m_disableSleepButton->setChecked(manager.disableSleep());
    m_disableProgressWindowButton->setChecked(manager.disableProgressWindow());
    m_runTaskButton->setChecked(manager.runTask());
}

void PreferencePane::commitEditing()
{
    // Every value is read before the first one is saved: a save refreshes the fields.
    m_portField->interpretText();
    const int port = m_portField->value();
    const QList<std::pair<QLineEdit *, QString>> edited{
        {m_accountField, m_accountField->text()},
        {m_passwordField, m_passwordField->text()},
        {m_serverField, m_serverField->text()}};
    PreferencesManager &manager = preferences();
    if (port != manager.portNumber()) {
        manager.setPortNumber(port);
    }
    for (const auto &[field, text] : edited) {
        // Puts back the text captured above in case a refresh run by the port save replaced it.
        // setText also clears the modified flag.
        field->setText(text);
        // Runs the save lambda connected in settingField, just as pressing Return would. It saves
        // the text only if it differs from the stored value.
        Q_EMIT field->editingFinished();
    }
}
