#pragma once

// Restore: `-B --restore <object-ID> [--file <path to restore>]`, one object of the backup storage put
// back at the absolute path, or at its original place when there is none. Made by its parser through the
// local locator (REQUIRES: an allocator and a tracer), run once on the run's thread.

#include <cstdint>

#include "control/command_interfaces/action.h"
#include "ozu/object/object.h"
#include "qel_common/backup/backup_storage.h"

namespace qel::remote_actions {

class Restore : public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>, public ozu::object::Ifaces<IAction> {
public:
    explicit Restore(ozu::IServiceLocator* locator) : ObjectRootEx(locator) {}

    // The command for the object and the path. Throws InternalOzuException "Cannot create instance"
    // when the object cannot be made.
    static ozu::objptr_t<IAction> Create(ozu::IServiceLocator* locator, BackupId id, Path&& path);

    void SetObject(BackupId id, Path&& path);

    BackupId ObjectId() const { return m_id; }
    const Path& RestorePath() const { return m_path; }

    // Puts the object back (at its original place for an empty path): an empty text and the storage's
    // result. A refusal the user can act on (no such object, a path part that is no directory, an
    // existing target, a read-only file system, no absolute original path) is its message with
    // kCommandFailed; any other failure throws CheckResultFailedException, as does a missing backup
    // manager.
    CommandResult Exec(ozu::IServiceLocator* remote) override;

private:
    BackupId m_id = 0;
    Path m_path;
};

}  // namespace qel::remote_actions
