import { useEffect, useState } from "react";
import { check, relaunch, type Update } from "../platform/nativeApi";

// The update offered by the release feed at start, and its installation.
export function useUpdate() {
  const [update, setUpdate] = useState<Update | null>(null);
  const [installing, setInstalling] = useState(false);

  useEffect(() => {
    let live = true;
    check().then(
      (found) => live && found && setUpdate(found),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);

  const later = () => setUpdate(null);

  const install = async () => {
    if (!update) return;
    setInstalling(true);
    try {
      await update.downloadAndInstall();
      await relaunch();
    } catch {
      setInstalling(false);
      setUpdate(null);
    }
  };

  return { update, installing, later, install };
}
