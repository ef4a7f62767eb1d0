#pragma once

#include <QDialog>
#include <filesystem>
#include <pugixml.hpp>
#include <string>

#include "metadata/grid_table.h"
#include "metadata/package_metadata.h"
#include "platform/file_chooser.h"
#include "platform/user_messages.h"
#include "platform/velpack_settings.h"

namespace vel::app {

class MetadataPanel;

// The metadata of one included file, edited with the same schema-driven grid as the Normal
// tab; it writes into the document only when closed with OK.
class TEditDocMeta : public QDialog {
    Q_OBJECT

  public:
    TEditDocMeta(QWidget* parent, std::filesystem::path programFolder,
                 platform::UserMessages& messages, platform::FileChooser& files,
                 platform::VelpackSettings& settings, metadata::UsedValues& used,
                 const std::string& normalTabSchema);

    MetadataPanel* panel() const { return panel_; }
    void LoadDocumentMetadata(pugi::xml_node entry);
    void SaveDocumentMetadata(pugi::xml_node entry, const metadata::GridTable& map);

  signals:
    void protectionChanged();

  private:
    platform::VelpackSettings& settings_;
    metadata::UsedValues& used_;
    MetadataPanel* panel_ = nullptr;
};

}  // namespace vel::app
