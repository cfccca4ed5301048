import { startTransition, useEffect, useState } from "react";
import { gitStatus } from "../platform/nativeApi";

export interface GitState {
  isGitRepo: boolean;
  gitBranch: string;
  gitChangedCount: number;
}

const NO_REPOSITORY: GitState = { isGitRepo: false, gitBranch: "", gitChangedCount: 0 };
export const GIT_QUERY_DELAY_MS = 1500;

// The workspace's repository facts for the file tree, asked for in developer
// mode only, 1500 ms after the last change of workspace or mode.
export function useGitState(currentDir: string, devMode: boolean): GitState {
  const [state, setState] = useState<GitState>(NO_REPOSITORY);
  useEffect(() => {
    if (!currentDir || !devMode) {
      setState(NO_REPOSITORY);
      return;
    }
    let live = true;
    const timer = setTimeout(() => {
      gitStatus(currentDir).then(
        (status) => {
          if (!live) return;
          startTransition(() =>
            setState({
              isGitRepo: status.is_repo,
              gitBranch: status.branch ?? "",
              gitChangedCount: status.files?.length ?? 0,
            }),
          );
        },
        () => live && setState(NO_REPOSITORY),
      );
    }, GIT_QUERY_DELAY_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [currentDir, devMode]);
  return state;
}
