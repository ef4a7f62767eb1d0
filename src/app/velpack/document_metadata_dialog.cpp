/*
 * Builds the document-metadata dialog around a MetadataPanel in Document mode. It forwards the
 * panel's protection signal and answers its subject requests with the subject selector or a
 * subject tree manager. Callers read values in from an entry's first DocumentMetadata descendant
 * with LoadDocumentMetadata. SaveDocumentMetadata writes the panel's schema, grid and subject back
 * and records the grid in the shared used-values store.
 */
#include "app/velpack/document_metadata_dialog.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/common/grid_widget.h"
#include "app/common/help_topics.h"
#include "app/common/qt_dialogs.h"
#include "app/velpack/metadata_panel.h"
#include "app/velpack/subject_windows.h"

namespace vel::app {

TEditDocMeta::TEditDocMeta(QWidget* parent, std::filesystem::path programFolder,
                           platform::UserMessages& messages, platform::FileChooser& files,
                           platform::VelpackSettings& settings, metadata::UsedValues& used,
                           const std::string& normalTabSchema)
    : QDialog(parent), settings_(settings), used_(used) {
    setObjectName("Teditdocmeta");
    resize(620, 460);
    auto* layout = new QVBoxLayout(this);
    auto* pages = new QTabWidget(this);
    panel_ = new MetadataPanel(MetadataPanel::Mode::Document, programFolder, messages, settings,
                               used, pages);
    pages->addTab(panel_, "Document Metadata");
    layout->addWidget(pages, 1);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton("&Ok", QDialogButtonBox::AcceptRole);
    ok->setObjectName("OkButton");
    ok->setToolTip("Close and apply changes to the document metadata element");
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton("&Cancel", QDialogButtonBox::RejectRole);
    cancel->setObjectName("CancelButton");
    cancel->setToolTip("Close without saving");
    QPushButton* help = buttons->addButton("&Help", QDialogButtonBox::HelpRole);
    help->setObjectName("Button3");
    layout->addWidget(buttons);
    // closeEditor runs before accept so that any cell still being edited is finished before
    // callers read the panel's table.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        panel_->closeEditor();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    const std::filesystem::path helpFile = programFolder / help::kVelpackBook;
    connect(help, &QPushButton::clicked, this,
            [this, helpFile] { showHelpTopic(this, helpFile, help::kDocumentMetadata); });
    connect(panel_, &MetadataPanel::protectionChanged, this, &TEditDocMeta::protectionChanged);
    connect(panel_, &MetadataPanel::subjectSelectorRequested, this,
            [this, programFolder, &messages, &settings] {
                // The first request copies the general vocabulary into the document vocabulary and
                // stores it in the settings, so later edits to the general vocabulary no longer
                // reach it.
                if (settings.documentVocabulary.empty()) {
                    settings.documentVocabulary = settings.vocabulary;
                }
                runSubjectSelector(this, programFolder, messages, panel_->subjectField(),
                                   settings.documentVocabulary);
            });
    connect(panel_, &MetadataPanel::subjectTreeRequested, this,
            [this, programFolder, &messages, &files] {
                // A fresh subject tree manager is built on the stack for each request and runs
                // modally until closed.
                TStm manager(this, programFolder, messages, files);
                manager.exec();
            });

    panel_->fillSchemaList(false);
    metadata::SchemaFolder schemas(programFolder, messages);
    const std::string& remembered = settings.documentSchema;
    // The remembered document schema is used only when it is non-empty and still exists in the
    // schema folder; otherwise the Normal tab's schema is used. For example, a remembered name
    // whose schema was deleted falls back to normalTabSchema.
    panel_->setSchemaName(!remembered.empty() && schemas.exists(remembered) ? remembered
                                                                            : normalTabSchema);
    // The schema is loaded without becoming the remembered one: only a choice here does that.
    const std::string before = settings.documentSchema;
    if (!panel_->schemaName().empty()) {
        panel_->chooseSchema();
    }
    // The restore runs even when no schema was chosen, so the remembered name is the same after
    // construction as before it.
    settings.documentSchema = before;
}

void TEditDocMeta::LoadDocumentMetadata(pugi::xml_node entry) {
    panel_->loadValues(metadata::firstDescendant(entry, "DocumentMetadata"));
}

void TEditDocMeta::SaveDocumentMetadata(pugi::xml_node entry, const metadata::GridTable& map) {
    const metadata::GridTable grid = panel_->table();
    // The grid's values are recorded as used before the entry is written, from the same copy of
    // the table that is saved.
    used_.remember(grid);
    metadata::saveDocumentMetadata(entry, panel_->schemaName(), grid, panel_->subject(),
                                   settings_.subjectMetaName, map);
}

}  // namespace vel::app
