export type NotificationChoice = 'opened' | 'declined' | 'subscribed';
