"""Children that run as another user (nobody), wherever the checkout is: the clone and its build
may be open to root only, so what such a child needs is copied into a fresh folder every user can
read, and the child runs from there."""
import glob
import os
import shutil
import stat
import tempfile

AS_NOBODY = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]


def reachable_by_everyone(path):
    """True when a user of no group may reach the path: every folder on the way lets others in."""
    while True:
        if not os.stat(path).st_mode & stat.S_IXOTH:
            return False
        parent = os.path.dirname(path)
        if parent == path:
            return True
        path = parent


def public_folder(test):
    """A fresh folder every user may enter and read, removed after the test; skips the test if
    no temporary folder here is open to other users."""
    for parent in (None, "/tmp", "/var/tmp", "/dev/shm"):
        if parent and not os.path.isdir(parent):
            continue
        folder = tempfile.mkdtemp(prefix="marrowin_public_", dir=parent)
        os.chmod(folder, 0o755)
        if reachable_by_everyone(folder):
            test.addCleanup(shutil.rmtree, folder, ignore_errors=True)
            return folder
        shutil.rmtree(folder, ignore_errors=True)
    test.skipTest("no temporary folder here is open to other users")


def copy_into(folder, paths):
    """Copies the files into folder (made if needed), readable by everyone, executables kept so."""
    os.makedirs(folder, mode=0o755, exist_ok=True)
    os.chmod(folder, 0o755)
    for path in paths:
        copy = shutil.copy(path, folder)
        os.chmod(copy, 0o755 if os.access(path, os.X_OK) else 0o644)
    return folder


def copy_engine(bin_folder, folder, *programs):
    """The shared libraries of a build's bin folder, and the named programs of it, copied into
    folder/bin; the programs find the libraries there through their $ORIGIN run path."""
    libraries = glob.glob(os.path.join(bin_folder, "*.so"))
    return copy_into(os.path.join(folder, "bin"),
                     libraries + [os.path.join(bin_folder, name) for name in programs])
