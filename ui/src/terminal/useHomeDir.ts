// The user's home folder as the framework reports it; "/" until it answers.
import { useEffect, useState } from "react";
import { homeDir } from "../platform/nativeApi";

export function useHomeDir(): string {
  const [home, setHome] = useState("/");
  useEffect(() => {
    let live = true;
    homeDir().then((path) => live && setHome(path), () => {});
    return () => {
      live = false;
    };
  }, []);
  return home;
}
