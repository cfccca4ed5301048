import { useEffect, useState } from "react";
import { homeDir } from "./nativeApi";

// The user's home folder once the framework has resolved it, "/" until then
// or when it cannot be resolved.
export function useHomeDir(): string {
  const [home, setHome] = useState("/");
  useEffect(() => {
    let live = true;
    homeDir().then(
      (dir) => live && setHome(dir),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  return home;
}
