export interface FollowingState {
  followed: string[];
  current: string | null;
  declined: string[];
}
